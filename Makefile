# Owns the two commands a person types: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
SAN_BUILD ?= build-san

.PHONY: run test build deps san bench fuzz format clean web serve bench-web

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

test: build san web
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE slow

bench: build
	@for b in $(BUILD)/bench/*/*-bench; do echo "== $$b"; $$b; done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(SAN_BUILD)

# A minute of libFuzzer on each fuzz target (clang), starting from the committed corpus.
fuzz: deps
	CXX=clang++ CC=clang cmake -S . -B build-fuzz -DLUMETRA_FUZZ=ON -DLUMETRA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS) --target pcx-fuzz module-fuzz
	build-fuzz/tests/fuzz/pcx-fuzz -max_total_time=60 tests/fuzz/corpus/pcx
	build-fuzz/tests/fuzz/module-fuzz -max_total_time=60 -max_len=4096 tests/fuzz/corpus/module

# The browser build: build-web/site/ (the page, the program as wasm, the modules), static files for any web
# server. libopenmpt for Emscripten comes from Debian's source package, built once (scripts/third_party/).
WEB_BUILD ?= build-web
PORT ?= 8080

$(WEB_BUILD)/CMakeCache.txt:
	bash scripts/third_party/build.sh web $(WEB_BUILD)/3p
	cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/emscripten.cmake \
	      -DLUMETRA_THIRD_PARTY_PREFIX=$(CURDIR)/$(WEB_BUILD)/3p

web: deps $(WEB_BUILD)/CMakeCache.txt
	bash scripts/third_party/build.sh web $(WEB_BUILD)/3p
	cmake --build $(WEB_BUILD) -j $(JOBS)

# Serves the site on http://localhost:$(PORT)/ until Ctrl+C.
serve: web
	node scripts/web/serve.mjs $(WEB_BUILD)/site $(PORT)

# The browser build's figures for docs/PERFORMANCE.md (a few minutes; prints a table).
bench-web: build web
	node bench/web/measure.mjs $(WEB_BUILD)/site $(BUILD)/lumetra-capture
