# Owns the commands a person types: `make run`, `make check` (the quick loop: the build, the unit and replay
# tests) and `make test` (everything, lint included) first, then install, package and video. README.md's
# "For developers" says what each runs and about how long it takes.
JOBS ?= $(shell nproc)
BUILD ?= build
SAN_BUILD ?= build-san
WIN_BUILD ?= build-win
WEB_BUILD ?= build-web
FUZZ_BUILD ?= build-fuzz
PREFIX ?= /usr/local
# The video's whole-number scale of the 320x240 picture.
SCALE ?= 2

.PHONY: run check test build deps deps-check deps-lint deps-test deps-package deps-video deps-windows deps-web \
        configure all-targets san lint bench bench-peer bench-web fuzz format clean install package video preview \
        windows test-windows web serve

# Safe under `make -j`: one cmake at a time in each build tree, whatever runs side by side. Every configure
# and build of tree DIR runs as $(call in_tree,DIR) cmake ..., holding the lock DIR/.lock.
in_tree = mkdir -p $(1) && flock $(1)/.lock

# Each command installs only the packages it needs (scripts/deps.sh names the sets; it installs one set at a
# time).
deps:
	@bash scripts/deps.sh run
deps-check:
	@bash scripts/deps.sh check
deps-lint:
	@bash scripts/deps.sh lint
deps-test:
	@bash scripts/deps.sh test
deps-package:
	@bash scripts/deps.sh package
deps-video:
	@bash scripts/deps.sh video

# Tests and benchmarks are built when their libraries are there; `make check` and `make test` ask for them
# outright.
configure: deps
	@$(call in_tree,$(BUILD)) sh -c '[ -f $(BUILD)/CMakeCache.txt ] || \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo'

build: configure
	$(call in_tree,$(BUILD)) cmake --build $(BUILD) -j $(JOBS) --target lumetra lumetra-capture

run: configure
	$(call in_tree,$(BUILD)) cmake --build $(BUILD) -j $(JOBS) --target lumetra
	./$(BUILD)/lumetra

$(SAN_BUILD)/CMakeCache.txt: | deps-check
	$(call in_tree,$(SAN_BUILD)) cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLUMETRA_SANITIZE=ON \
	  -DLUMETRA_TESTS=ON -DLUMETRA_BENCH=OFF

san: $(SAN_BUILD)/CMakeCache.txt
	$(call in_tree,$(SAN_BUILD)) cmake --build $(SAN_BUILD) -j $(JOBS)

all-targets: deps-check
	$(call in_tree,$(BUILD)) cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMETRA_TESTS=ON \
	  -DLUMETRA_BENCH=ON
	$(call in_tree,$(BUILD)) cmake --build $(BUILD) -j $(JOBS)

# The quick loop: the build and every test but the slow ones -- unit, replay, content, layer probes and the
# fuzz corpora; no lint, sanitizers, cross-builds, browser or desktop runs.
check: all-targets
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE slow

# clang-tidy and cppcheck over our own code, as the build compiles it (.clang-tidy has the checks).
lint: deps-lint all-targets
	bash scripts/lint.sh $(BUILD)

# Everything: both builds' tests (the sanitizer build's but the slow ones), lint, the Windows program under
# wine, the browser build in Chromium.
test: deps-test
test: all-targets san lint test-windows web
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE slow

bench: all-targets
	@for b in $(BUILD)/bench/*/*-bench; do echo "== $$b"; $$b; done

# The program, its modules, icons, launcher, metadata and manual under PREFIX (DESTDIR is honoured).
install: configure
	$(call in_tree,$(BUILD)) cmake --build $(BUILD) -j $(JOBS) --target lumetra
	cmake --install $(BUILD) --prefix $(PREFIX)

# build/lumetra_<version>_amd64.deb
package: deps-package configure
	$(call in_tree,$(BUILD)) cmake --build $(BUILD) -j $(JOBS) --target lumetra
	cd $(BUILD) && cpack -G DEB

# build/lumetra.mp4: the scripted tour, rendered in virtual time and encoded.
video: deps-video configure
	$(call in_tree,$(BUILD)) cmake --build $(BUILD) -j $(JOBS) --target lumetra-capture
	bash scripts/video.sh --capture $(BUILD)/lumetra-capture --scale $(SCALE) --out $(BUILD)/lumetra.mp4

# docs/preview.webp: the README's short animated preview, made the same way.
preview: deps-video configure
	$(call in_tree,$(BUILD)) cmake --build $(BUILD) -j $(JOBS) --target lumetra-capture
	bash scripts/video.sh --capture $(BUILD)/lumetra-capture --preview --out docs/preview.webp

# The running disk's whole-process CPU beside a minimal SDL2 program's, under Xvfb.
bench-peer: deps-test all-targets
	bash bench/peer/compare.sh $(BUILD)/lumetra $(BUILD)/bench/peer/peer-sdl .

format: deps-lint
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Every build folder. The third-party libraries stay in their cache (~/.cache/lumetra), shared by all clones.
clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(WIN_BUILD) $(WEB_BUILD) $(FUZZ_BUILD)

# A minute of libFuzzer on each fuzz target (clang), starting from the committed corpus; the module target
# runs twice: the whole load through the decoder, and our own checks of a module's bytes alone (millions of
# inputs a minute; what it finds stays in build-fuzz/).
fuzz: deps-test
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
	$(call in_tree,$(WIN_BUILD)) bash scripts/third_party/build.sh windows $(WIN_BUILD)/3p
	@$(call in_tree,$(WIN_BUILD)) sh -c '[ -f $(WIN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(WIN_BUILD) \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake \
	  -DLUMETRA_THIRD_PARTY_PREFIX=$(CURDIR)/$(WIN_BUILD)/3p'
	$(call in_tree,$(WIN_BUILD)) cmake --build $(WIN_BUILD) -j $(JOBS)

# The Windows program under wine in Xvfb, against the pictures and sound of $(BUILD)/lumetra-capture: the
# test tools (wine among them) as well as the cross compiler.
test-windows: deps-test windows build
	bash tests/windows/run_wine.sh $(WIN_BUILD) $(BUILD)/lumetra-capture

# The browser build: $(WEB_BUILD)/site/ (the page, the program as wasm, the modules), static files for any
# web server. libopenmpt for Emscripten comes from Debian's source package, built once (scripts/third_party/).
PORT ?= 8080

deps-web:
	@bash scripts/deps.sh web

web: deps-web
	$(call in_tree,$(WEB_BUILD)) bash scripts/third_party/build.sh web $(WEB_BUILD)/3p
	@$(call in_tree,$(WEB_BUILD)) sh -c '[ -f $(WEB_BUILD)/CMakeCache.txt ] || cmake -S . -B $(WEB_BUILD) \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/emscripten.cmake \
	  -DLUMETRA_THIRD_PARTY_PREFIX=$(CURDIR)/$(WEB_BUILD)/3p'
	$(call in_tree,$(WEB_BUILD)) cmake --build $(WEB_BUILD) -j $(JOBS)

# Serves the site on http://localhost:$(PORT)/ until Ctrl+C.
serve: web
	node scripts/web/serve.mjs $(WEB_BUILD)/site $(PORT)

# The browser build's figures for docs/PERFORMANCE.md (a few minutes; prints a table).
bench-web: build web
	node bench/web/measure.mjs $(WEB_BUILD)/site $(BUILD)/lumetra-capture
