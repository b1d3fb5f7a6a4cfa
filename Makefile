# Convenience targets around CMake. Every target first makes sure the Debian packages are there.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup build demo test check sanitize tsan bench clean

all: build

setup:
	scripts/setup

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Builds and plays the demo cartridge in a window (save file and frame image land in $(BUILD)/demo).
demo: build
	cd $(BUILD)/demo && ../src/sdl/tavo demo.bin bios.bin ../tools/soundfw/tavo_sound.bin

# Every test: a warnings-as-errors build, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded sound tests under ThreadSanitizer.
check: setup
	$(MAKE) build CMAKE_FLAGS="-DTAVO_WERROR=ON"
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) sanitize
	$(MAKE) tsan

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

test: check

bench: build
	$(BUILD)/bench/tavo_bench

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan
