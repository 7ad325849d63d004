# The two commands of the README, and the developer targets around them.
# Everything is built with CMake; these targets only wrap it.
BUILD       ?= build
BUILD_RUN   ?= build-run
BUILD_ASAN  ?= build-asan
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build program run rows test test-linux test-asan windows test-windows \
        screenshot bench soak fuzz lint package clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The program alone (the window and vantro-rows) in its own folder, with
# only what building and running it needs: no test framework, Wine or clang.
program:
	@scripts/install-deps.sh run
	@test -f $(BUILD_RUN)/build.ninja || cmake -S . -B $(BUILD_RUN) $(CMAKE_FLAGS) -DVANTRO_WITH_TESTS=OFF
	cmake --build $(BUILD_RUN) -j $(JOBS) --target vantro vantro-rows

# Opens the window; without a display, prints its rows in the terminal.
run: program
	@scripts/run.sh $(BUILD_RUN)

rows: program
	$(BUILD_RUN)/src/tools/vantro-rows

test: deps
	@$(MAKE) --no-print-directory test-linux lint test-asan test-windows

test-linux: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer
# (tests/ubsan.supp says which report is passed over, and why).
test-asan: deps
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_FLAGS) -DVANTRO_SANITIZE=address,undefined
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:suppressions=$(CURDIR)/tests/ubsan.supp \
	  ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

windows: deps
	@scripts/windows.sh build

test-windows: deps
	@scripts/windows.sh test

screenshot: deps program
	@scripts/screenshot.sh $(BUILD_RUN)

bench: build
	@scripts/bench.sh $(BUILD)

soak: deps
	@scripts/soak.sh

fuzz: deps
	@scripts/fuzz.sh

# clang-format over the tracked sources, clang-tidy over src/.
lint: deps $(BUILD)/build.ninja
	@scripts/lint.sh $(BUILD)

# The Debian package and the Windows zip, into dist/.
package:
	@scripts/package.sh

clean:
	rm -rf $(BUILD) $(BUILD_RUN) $(BUILD_ASAN) build-win build-win-repro.* build-fuzz build-soak dist
