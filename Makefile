# Set-up, build and test on a Debian 12 machine. Every target installs the
# Debian packages it needs first (scripts/install-deps; as root, or through
# sudo).

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: all deps build test test-asan bench demo run screenshots clean

all: build

deps:
	bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# The suite, then the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) test-asan

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTOKIWAZA_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench: build
	bash bench/run $(BUILD)

# The wizard on sample fonts: older revisions of the fixtures in a demo
# folder of the build, their sabun files in $(BUILD)/host.
demo: build
	bash scripts/demo $(BUILD)

run: build
	./$(BUILD)/tokiwaza-update

# Every window rendered offscreen into docs/.
screenshots: build
	bash scripts/screenshots $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
