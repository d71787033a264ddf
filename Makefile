# Set-up, build and test on a Debian 12 machine. Every target installs the
# Debian packages it needs first (scripts/install-deps; as root, or through
# sudo).

BUILD         ?= build
ASAN_BUILD    ?= build-asan
CLANG_BUILD   ?= build-clang
RELEASE_BUILD ?= build-release
PACKAGE_BUILD ?= build-packager
JOBS          ?= $(shell nproc)
CMAKE_GEN     := -G Ninja
# Our builds stop at any warning (WERROR=OFF to build anyway); a plain
# cmake leaves it off.
WERROR        ?= ON
CONFIGURE     = cmake -S . $(CMAKE_GEN) -DTOKIWAZA_WERROR=$(WERROR)

# Debian's package build flags with every hardening feature, read when a
# recipe runs (dpkg-buildflags comes with deps).
PACKAGE_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get

.PHONY: all deps build test test-asan test-clang release-builds bench demo run screenshots clean

all: build

deps:
	bash scripts/install-deps

build: deps
	$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# The suite; the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and built by Clang at -O3 (the ThreadSanitizer
# runs, builds of their own, only once: in the plain build); then the builds
# a user or a packager makes.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) test-asan
	$(MAKE) test-clang
	$(MAKE) release-builds

test-asan: deps
	$(CONFIGURE) -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTOKIWAZA_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

test-clang: deps
	$(CONFIGURE) -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS) -E '_tsan$$'

# Built, not run: GCC's Release build (-O3), and the build of a Debian
# package (build type None, the flags of dpkg-buildflags, CPPFLAGS folded
# into the compile flags the way debhelper does).
release-builds: deps
	$(CONFIGURE) -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	$(CONFIGURE) -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=None \
	    -DCMAKE_C_FLAGS="$$($(PACKAGE_FLAGS) CFLAGS) $$($(PACKAGE_FLAGS) CPPFLAGS)" \
	    -DCMAKE_CXX_FLAGS="$$($(PACKAGE_FLAGS) CXXFLAGS) $$($(PACKAGE_FLAGS) CPPFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$($(PACKAGE_FLAGS) LDFLAGS)" \
	    -DCMAKE_SHARED_LINKER_FLAGS="$$($(PACKAGE_FLAGS) LDFLAGS)" \
	    -DCMAKE_MODULE_LINKER_FLAGS="$$($(PACKAGE_FLAGS) LDFLAGS)"
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)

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
	rm -rf $(BUILD) $(ASAN_BUILD) $(CLANG_BUILD) $(RELEASE_BUILD) $(PACKAGE_BUILD)
