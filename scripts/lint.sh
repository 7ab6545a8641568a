#!/usr/bin/env bash
# Owns `make lint`: every C++ file as clang-format writes it (.clang-format), then clang-tidy (the checks in
# .clang-tidy) and cppcheck over the project's own code, as the build in BUILD_DIR compiles it; any finding
# fails. Tests and benchmarks are formatted but not otherwise linted.
#   lint.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
db="$build/compile_commands.json"
[ -f "$db" ] || { echo "lint: no $db; configure the build first (make build)" >&2; exit 1; }

# The system's libraries, as the build has them (cmake/Layers.cmake), and the tools.
[ -f "$build/lumetra-libraries.txt" ] || { echo "lint: no $build/lumetra-libraries.txt; configure again" >&2; exit 1; }
mapfile -t own < "$build/lumetra-libraries.txt"
own+=(tools)
folders=$(IFS='|'; echo "${own[*]}")
pattern="^$(pwd)/($folders)/"
mapfile -t files < <(grep -o '"file": "[^"]*"' "$db" | sed 's/"file": "\(.*\)"/\1/' | grep -E "$pattern" | sort -u)
[ ${#files[@]} -gt 0 ] || { echo "lint: no files of our own in $db" >&2; exit 1; }
echo "lint: ${#files[@]} files"

echo "== clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror || {
  echo "lint: not as clang-format writes it (make format rewrites it)" >&2
  exit 1
}

echo "== clang-tidy"
run-clang-tidy -p "$build" -j "$(nproc)" -quiet -header-filter="/($folders)/[^/]" "${files[@]}" >"$build/clang-tidy.log" 2>&1 || {
  # The findings, without the tool's progress lines and colours.
  sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E -A3 '(warning|error): ' >&2
  echo "lint: clang-tidy found the above (whole log: $build/clang-tidy.log)" >&2
  exit 1
}

echo "== cppcheck"
filters=()
for dir in "${own[@]}"; do filters+=("--file-filter=$dir/*"); done
cppcheck --project="$db" "${filters[@]}" --enable=warning,performance,portability --inline-suppr \
  --suppress=missingIncludeSystem --error-exitcode=1 --quiet -j "$(nproc)"

echo "lint: clean"
