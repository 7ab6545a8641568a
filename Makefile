# Owns the two commands a person types: `make run` and `make test` (which lints as well).
JOBS ?= $(shell nproc)
BUILD ?= build
SAN_BUILD ?= build-san
WIN_BUILD ?= build-win

.PHONY: run test build deps san lint bench bench-peer fuzz format clean windows test-windows deps-windows

deps:
	@bash scripts/deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/lumetra

$(SAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLUMETRA_SANITIZE=ON -DLUMETRA_BENCH=OFF

san: deps $(SAN_BUILD)/CMakeCache.txt
	cmake --build $(SAN_BUILD) -j $(JOBS)

# clang-tidy and cppcheck over our own code, as the build compiles it (.clang-tidy has the checks).
lint: build
	bash scripts/lint.sh $(BUILD)

test: build san lint test-windows
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE slow

bench: build
	@for b in $(BUILD)/bench/*/*-bench; do echo "== $$b"; $$b; done

# The running disk's whole-process CPU beside a minimal SDL2 program's, under Xvfb.
bench-peer: build
	bash bench/peer/compare.sh $(BUILD)/lumetra $(BUILD)/bench/peer/peer-sdl .

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(WIN_BUILD)

# A minute of libFuzzer on each fuzz target (clang), starting from the committed corpus; the module target
# runs twice: the whole load through the decoder, and our own checks of a module's bytes alone (millions of
# inputs a minute; what it finds stays in build-fuzz/).
fuzz: deps
	CXX=clang++ CC=clang cmake -S . -B build-fuzz -DLUMETRA_FUZZ=ON -DLUMETRA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS) --target pcx-fuzz module-fuzz
	build-fuzz/tests/fuzz/pcx-fuzz -max_total_time=60 tests/fuzz/corpus/pcx
	build-fuzz/tests/fuzz/module-fuzz -max_total_time=60 -max_len=4096 tests/fuzz/corpus/module
	mkdir -p build-fuzz/corpus/module-checks
	LUMETRA_FUZZ_MODULE=checks build-fuzz/tests/fuzz/module-fuzz -max_total_time=60 -max_len=4096 \
	  build-fuzz/corpus/module-checks tests/fuzz/corpus/module

# Windows: $(WIN_BUILD)/lumetra.exe and $(WIN_BUILD)/lumetra-win64.zip, cross-built with mingw-w64 against
# static SDL2 and libopenmpt made from Debian's sources (scripts/third_party/README.md; a finished build of
# those is reused from the cache in about a second).
deps-windows:
	@bash scripts/deps.sh windows

windows: deps-windows
	bash scripts/third_party/build.sh windows $(WIN_BUILD)/3p
	@[ -f $(WIN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(WIN_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake -DLUMETRA_THIRD_PARTY_PREFIX=$(CURDIR)/$(WIN_BUILD)/3p
	cmake --build $(WIN_BUILD) -j $(JOBS)

# The Windows program under wine in Xvfb, against the pictures and sound of $(BUILD)/lumetra-capture.
test-windows: windows build
	bash tests/windows/run_wine.sh $(WIN_BUILD) $(BUILD)/lumetra-capture
