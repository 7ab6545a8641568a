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
        configure all-targets san lint bench bench-peer bench-web fuzz fuzz-brief format clean install package video \
        preview windows test-windows web serve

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
# wine, the browser build in Chromium, the fuzzers built with clang and run briefly.
test: deps-test
test: all-targets san lint test-windows web fuzz-brief
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE slow

bench: all-targets
	@for b in $(BUILD)/bench/*/*-bench; do echo "== $$b"; $$b; done

# The program, its modules, icons, launcher, metadata and manual under PREFIX (DESTDIR is honoured).
install: configure
	$(call in_tree,$(BUILD)) cmake --build $(BUILD) -j $(JOBS) --target lumetra
	cmake --install $(BUILD) --prefix $(PREFIX)

# build/lumetra_<version>_amd64.deb, the same bytes from any clone of the commit (README.md, "Reproducible
# releases"). CPack gives the package's three members the permissions its umask leaves them.
package: deps-package configure
	$(call in_tree,$(BUILD)) cmake --build $(BUILD) -j $(JOBS) --target lumetra
	cd $(BUILD) && umask 022 && cpack -G DEB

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

# libFuzzer on each fuzz target (clang), FUZZ_SECONDS (a minute) each, starting from the committed corpus,
# which it only reads: what it finds stays in $(FUZZ_BUILD)/corpus/. The module target runs twice: the whole
# load through the decoder (the program's own stderr closed: it names every module it cannot play), and our
# own checks of a module's bytes alone (millions of inputs a minute). The score target starts from the ten
# scores and the absurd ones, with the language's words as its dictionary; an input that takes 20 s or a
# single allocation past 256 MB counts as a find.
FUZZ_SECONDS ?= 60
fuzz: deps-test
	$(call in_tree,$(FUZZ_BUILD)) env CXX=clang++ CC=clang cmake -S . -B $(FUZZ_BUILD) -DLUMETRA_FUZZ=ON \
	  -DLUMETRA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(call in_tree,$(FUZZ_BUILD)) cmake --build $(FUZZ_BUILD) -j $(JOBS) --target pcx-fuzz module-fuzz score-fuzz
	mkdir -p $(FUZZ_BUILD)/corpus/pcx $(FUZZ_BUILD)/corpus/module $(FUZZ_BUILD)/corpus/module-checks \
	  $(FUZZ_BUILD)/corpus/score
	$(FUZZ_BUILD)/tests/fuzz/pcx-fuzz -max_total_time=$(FUZZ_SECONDS) $(FUZZ_BUILD)/corpus/pcx tests/fuzz/corpus/pcx
	$(FUZZ_BUILD)/tests/fuzz/module-fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -close_fd_mask=2 \
	  $(FUZZ_BUILD)/corpus/module tests/fuzz/corpus/module
	LUMETRA_FUZZ_MODULE=checks $(FUZZ_BUILD)/tests/fuzz/module-fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	  $(FUZZ_BUILD)/corpus/module-checks tests/fuzz/corpus/module
	$(FUZZ_BUILD)/tests/fuzz/score-fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=20 -malloc_limit_mb=256 \
	  -dict=tests/fuzz/score.dict $(FUZZ_BUILD)/corpus/score tests/fuzz/corpus/score tools/modgen/scores \
	  tests/mods/absurd

# `make test`'s share of it: the fuzzers built with clang and run a few seconds each, so that neither the
# targets nor their build can break unseen.
fuzz-brief:
	$(MAKE) fuzz FUZZ_SECONDS=3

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
