# The two commands of the README, and the developer targets around them.
# Everything is built with CMake; these targets only wrap it.
BUILD       ?= build
BUILD_ASAN  ?= build-asan
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build run rows test test-linux test-asan windows test-windows \
        screenshot bench soak fuzz clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Opens the window; without a display, says how to get a screenshot instead.
run: build
	@scripts/run.sh $(BUILD)

rows: build
	$(BUILD)/src/tools/vantro-rows

test: deps
	@$(MAKE) --no-print-directory test-linux test-asan test-windows

test-linux: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_FLAGS) -DVANTRO_SANITIZE=address,undefined
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

windows: deps
	@scripts/windows.sh build

test-windows: deps
	@scripts/windows.sh test

screenshot: build
	@scripts/screenshot.sh $(BUILD)

bench: build
	@scripts/bench.sh $(BUILD)

soak: deps
	@scripts/soak.sh

fuzz: deps
	@scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) build-win build-fuzz build-soak
