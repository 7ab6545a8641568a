#!/usr/bin/env bash
# Owns the check that the release builds are reproducible: the commit checked out in SOURCE_DIR is cloned
# twice, into two folders of different names and depths, and `make package windows web` runs in each, one
# after the other (so minutes apart), with umask 022 and the C locale in the first and umask 002, a German
# UTF-8 locale and another time zone in the second. The .deb, the .exe, the .zip and every file of the site
# must then be byte for byte the same; where one is not, diffoscope says how.
#   reproducible.sh SOURCE_DIR
# Both builds share the third-party libraries' cache (~/.cache/lumetra, scripts/third_party/): like the
# compilers, those are inputs of the build, not outputs. KEEP=1 keeps the clones and the reports.
# Exits 77 (skipped) when SOURCE_DIR is no git checkout, since then there is no commit to clone.
set -uo pipefail

source_dir=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../support/desktop.sh"

git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 || {
  echo "SKIP: $source_dir is not a git checkout"
  exit 77
}
commit=$(git -C "$source_dir" rev-parse HEAD) || fail "no commit checked out in $source_dir"
begin_run
echo "building commit $commit twice under $work"
[ -z "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ] ||
  echo "note: changes not committed in $source_dir are not part of either build"

# The second build runs in a German locale, whose sorting, number and date formats differ from C's. It is
# compiled into the scratch folder when the system has none, so the machine needs only Debian's locale
# definitions (the `locales` package), not a generated locale.
other_locale=de_DE.UTF-8
locale_path=
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  locale_path=$work/locales
  mkdir -p "$locale_path"
  localedef -i de_DE -f UTF-8 "$locale_path/$other_locale" 2>"$work/localedef.log" ||
    fail "could not compile the locale $other_locale (Debian's locales package): $(cat "$work/localedef.log")"
fi

# build NAME FOLDER UMASK LOCALE TZ: a fresh clone of the commit in FOLDER, built by the three release
# targets with that umask, locale and time zone and an environment otherwise cut to what make needs.
build() {
  local name=$1 dir=$2 mask=$3 locale=$4 zone=$5 log=$work/$1.log start=$SECONDS
  mkdir -p "$dir"
  (
    umask "$mask"
    git init -q "$dir" &&
      # A commit on no branch can be asked for as the checkout's HEAD only.
      { git -C "$dir" fetch -q --depth 1 "file://$source_dir" "$commit" ||
        git -C "$dir" fetch -q --depth 1 "file://$source_dir" HEAD; } &&
      [ "$(git -C "$dir" rev-parse FETCH_HEAD)" = "$commit" ] &&
      git -C "$dir" -c advice.detachedHead=false checkout -q --detach FETCH_HEAD
  ) >"$log" 2>&1 || fail "could not clone $commit into $dir: $(tail -n 5 "$log")"
  # Nothing of the calling make (its job server), nor a SOURCE_DATE_EPOCH from outside: the build finds the
  # commit's time itself.
  local environment=(PATH="$PATH" HOME="$HOME" LC_ALL="$locale" LANG="$locale" TZ="$zone")
  [ -z "${XDG_CACHE_HOME:-}" ] || environment+=(XDG_CACHE_HOME="$XDG_CACHE_HOME")
  [ -z "${LUMETRA_CACHE:-}" ] || environment+=(LUMETRA_CACHE="$LUMETRA_CACHE")
  [ "$locale" = C ] || [ -z "$locale_path" ] || environment+=(LOCPATH="$locale_path")
  local target times="" since
  for target in package windows web; do
    since=$SECONDS
    (cd "$dir" && umask "$mask" && env -i "${environment[@]}" make "$target") >>"$log" 2>&1 ||
      fail "make $target failed in build $name (umask $mask, $locale, TZ $zone): $(tail -n 30 "$log")"
    times+="${times:+, }make $target $((SECONDS - since)) s"
  done
  echo "build $name: $dir, umask $mask, $locale, TZ $zone: $((SECONDS - start)) s ($times)"
}

# outputs DIR: the release files of the build in DIR, as paths relative to it.
outputs() {
  (
    cd "$1" || exit 1
    ls build/lumetra_*.deb build-win/lumetra.exe build-win/lumetra-win64.zip
    find build-web/site -type f | LC_ALL=C sort
  )
}

first=$work/one/lumetra
second=$work/the-second-folder/x
# The time zones as POSIX rules, which need no time zone database: UTC, and 14 hours east of it.
build one "$first" 022 C UTC0
build two "$second" 002 "$other_locale" LINT-14

outputs "$first" >"$work/one.files" || fail "build one lacks a release file"
outputs "$second" >"$work/two.files" || fail "build two lacks a release file"
diff "$work/one.files" "$work/two.files" >"$work/files.diff" ||
  fail "the builds made different sets of files: $(cat "$work/files.diff")"
mapfile -t files <"$work/one.files"
[ "${#files[@]}" -gt 3 ] || fail "only ${#files[@]} release files"

differing=()
for file in "${files[@]}"; do
  one=$(sha256sum <"$first/$file" | cut -c1-64)
  two=$(sha256sum <"$second/$file" | cut -c1-64)
  if [ "$one" = "$two" ]; then
    echo "same $one $file"
  else
    echo "DIFFERENT $one $two $file"
    differing+=("$file")
  fi
done
[ ${#differing[@]} -eq 0 ] && {
  echo "all ${#files[@]} release files are the same"
  exit 0
}

# The reports go next to the clones (KEEP=1 keeps them); the start of each is shown here. A compressed
# copy of a file that differs itself would only repeat its report.
if command -v diffoscope >/dev/null; then
  for file in "${differing[@]}"; do
    [[ $file =~ \.(gz|br)$ && " ${differing[*]} " == *" ${file%.*} "* ]] && continue
    report=$work/diffoscope-$(echo "$file" | tr / _).txt
    timeout 900 diffoscope --text "$report" --no-progress "$first/$file" "$second/$file" >/dev/null 2>&1
    echo "== diffoscope $file (the first 80 lines of $report)"
    head -n 80 "$report"
  done
else
  echo "diffoscope is not installed (scripts/deps.sh test): no report of what differs"
fi
fail "${#differing[@]} of ${#files[@]} release files differ between the two builds"
