# Convenience targets around CMake. Every target first makes sure the Debian packages are there.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup build demo package package-check test check sanitize tsan fuzz fuzz-ci bench clean web web-serve web-test web-bench

all: build

setup:
	scripts/setup

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Builds and plays the demo cartridge in a window (save file and frame image land in $(BUILD)/demo).
demo: build
	cd $(BUILD)/demo && ../src/sdl/tavo demo.bin bios.bin ../tools/soundfw/tavo_sound.bin

# The Debian package, $(BUILD)/tavo_<version>_amd64.deb (docs/packaging.md). Its files live under
# /usr, so the build is configured with that install prefix.
package: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) --target package

# The package through lintian, appstreamcli and desktop-file-validate.
package-check: package
	scripts/check-package $(BUILD)

# Every test: a warnings-as-errors build (installing under /usr, so the package's tests run), the
# Debian package that the tests built through Debian's validators, the browser player's tests,
# then the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# threaded sound tests under ThreadSanitizer, then each fuzz target for a minute from its corpus.
check: setup
	$(MAKE) build CMAKE_FLAGS="-DTAVO_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr"
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	scripts/check-package $(BUILD) $(BUILD)/package-test
	$(MAKE) web-test
	$(MAKE) sanitize
	$(MAKE) tsan
	$(MAKE) fuzz-ci

sanitize:
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_WERROR=ON -DTAVO_BENCH=OFF \
		-DTAVO_SANITIZE=address,undefined
	cmake --build $(BUILD)-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS)

# The sound path is the one place two threads meet: its threaded tests run under ThreadSanitizer.
tsan:
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_WERROR=ON -DTAVO_BENCH=OFF \
		-DTAVO_SANITIZE=thread
	cmake --build $(BUILD)-tsan -j $(JOBS) --target tavo_tests
	TSAN_OPTIONS=halt_on_error=1 $(BUILD)-tsan/tests/tavo_tests --gtest_filter='SoundThreads.*'

# The libFuzzer targets (tests/fuzz), built with clang against an instrumented, sanitized core.
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 60
CCACHE := $(shell command -v ccache 2>/dev/null)
fuzz: setup
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_FUZZ=ON \
		-DTAVO_SANITIZE=address,undefined -DTAVO_BENCH=OFF -DBUILD_TESTING=OFF \
		$(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target tavo_fuzz

# Each target for FUZZ_SECONDS from the committed corpus; any crash, hang, leak or sanitizer
# report fails the step and leaves the input in $(FUZZ_BUILD)/findings.
fuzz-ci: fuzz
	tests/fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The browser player (src/web, docs/web.md): the machine in WebAssembly and its page, a static
# site in $(BUILD)/web. The demo's images come from the native build.
WEB_PORT ?= 8057
web: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target tavo_demo tavo_sound_image
	$(MAKE) -f src/web/web.mk -j $(JOBS) BUILD=$(BUILD)

# The WebAssembly machine against the native golden run (node), then the page in Debian's
# chromium through puppeteer-core (tests/web; npm never downloads a browser here). Screenshots of
# the page land in $(BUILD)/web-test.
NODE := node --no-experimental-fetch
web-test: web
	cmake --build $(BUILD) -j $(JOBS) --target tavo tavo_carts
	[ -d tests/web/node_modules/puppeteer-core ] || (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund)
	$(NODE) tests/web/pacer_test.js
	$(NODE) tests/web/audio_test.js
	$(NODE) tests/web/touch_test.js
	$(NODE) tests/web/core_test.js $(BUILD)
	PUPPETEER_SKIP_DOWNLOAD=1 $(NODE) tests/web/browser_test.js $(BUILD)

# The machine's speed in WebAssembly (node) against native on the busy CPU cartridge.
web-bench: web
	cmake --build $(BUILD) -j $(JOBS) --target tavo tavo_carts
	$(NODE) tests/web/bench.js $(BUILD)

web-serve: web
	@echo "Tavo in the browser: http://127.0.0.1:$(WEB_PORT)/"
	python3 -m http.server --bind 127.0.0.1 --directory $(BUILD)/web $(WEB_PORT)

test: check

bench: build
	$(BUILD)/bench/tavo_bench

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
