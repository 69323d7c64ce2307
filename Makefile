# The two commands a new user runs are `make run` and `make test`; the others serve development.
PRESET ?= default
BUILD_DIR := build/$(PRESET)
# What building and running the program needs; the tests and benchmarks need the rest.
RUN_PACKAGES := g++ cmake ninja-build qt6-base-dev libsystemd-dev pkgconf
PACKAGES := $(RUN_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev iproute2 xvfb xauth
FUZZ_PACKAGES := clang libclang-rt-dev
TIDY_PACKAGES := clang-tidy
COVERAGE_PACKAGES := gcovr
SCREENSHOT_PACKAGES := imagemagick xdotool
DEB_PACKAGES := dpkg-dev file
DEB_CHECK_PACKAGES := desktop-file-utils appstream groff-base systemd
FORMAT_PACKAGES := clang-format git
# The cross-build for Windows and its runs under Wine; Qt is built from Debian's own source.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools \
                    wine64 wine nsis zip icoutils xvfb xauth cmake ninja-build qt6-base-dev \
                    googletest dpkg-dev
WINDOWS_JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
# WERROR=ON turns every compiler warning into an error (CI builds so); off by default, so that a
# newer compiler's new warning does not stop a user's build.
WERROR ?= OFF
CONFIGURE := -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR)
# Passed on to ctest, for example CTEST_ARGS=-j4 on a shared machine.
CTEST_ARGS ?=
TIDY_JOBS ?= 6
# The program's own sources; tests, benchmarks and fuzz targets are not held to the check set.
TIDY_SOURCES := $(CURDIR)/(app|controller|stagebox|console|platform|window|headless|tools)/

.PHONY: all deps run-deps build run test sanitize fuzz bench demo screenshot package package-check \
        format-check tidy coverage windows test-windows package-windows package-windows-check clean

all: build

deps:
	@./cmake/install-deps.sh $(PACKAGES)

run-deps:
	@./cmake/install-deps.sh $(RUN_PACKAGES)

build: deps
	@cmake --preset $(PRESET) $(CONFIGURE) -DBUILD_TESTING=ON >/dev/null
	@cmake --build --preset $(PRESET)

# The program alone: no test, tool or benchmark is configured or built for it.
run: run-deps
	@cmake --preset $(PRESET) $(CONFIGURE) -DBUILD_TESTING=OFF >/dev/null
	@cmake --build --preset $(PRESET) --target Vorenta
	@$(BUILD_DIR)/Vorenta

test: build
	@ctest --preset $(PRESET) $(CTEST_ARGS)

# The whole suite under address + undefined-behaviour and under thread sanitizers.
sanitize: deps
	@$(MAKE) --no-print-directory test PRESET=asan
	@$(MAKE) --no-print-directory test PRESET=tsan

# Each fuzz target for FUZZ_SECONDS; a crash, a hang or a sanitizer report fails.
fuzz: deps
	@./cmake/install-deps.sh $(FUZZ_PACKAGES)
	@cmake --preset fuzz $(CONFIGURE) >/dev/null
	@cmake --build --preset fuzz
	@./fuzz/run-all.sh build/fuzz/fuzz $(FUZZ_SECONDS)

bench: deps
	@cmake --preset bench $(CONFIGURE) >/dev/null
	@cmake --build --preset bench
	@./bench/run-all.sh build/bench

demo: build
	@./tools/demo.sh $(BUILD_DIR)

screenshot: build windows
	@./cmake/install-deps.sh $(SCREENSHOT_PACKAGES)
	@./tools/screenshot.sh $(BUILD_DIR) docs/window.png
	@./tools/screenshot.sh $(BUILD_DIR) docs/window@2x.png 2 tip
	@./tools/screenshot-windows.sh $(BUILD_DIR) build/windows docs/window-windows.png

# The Debian package of the build, build/$(PRESET)/vorenta_<version>_<arch>.deb.
package: build
	@./cmake/install-deps.sh $(DEB_PACKAGES)
	@cmake --build --preset $(PRESET) --target package

# The package as a user's machine sees it: its files validated, its command run.
package-check: package
	@./cmake/install-deps.sh $(DEB_CHECK_PACKAGES)
	@./cmake/check-package.sh $(BUILD_DIR)

# Fails listing the sources that clang-format would change.
format-check:
	@./cmake/install-deps.sh $(FORMAT_PACKAGES)
	@./cmake/format-check.sh

# Fails on any clang-tidy finding (.clang-tidy) in the program's sources.
tidy: build
	@./cmake/install-deps.sh $(TIDY_PACKAGES)
	@run-clang-tidy -p $(BUILD_DIR) -j $(TIDY_JOBS) -quiet "$(TIDY_SOURCES)"

# The suite on an instrumented build, then its line coverage per folder.
coverage: deps
	@./cmake/install-deps.sh $(COVERAGE_PACKAGES)
	@cmake --preset coverage $(CONFIGURE) >/dev/null
	@cmake --build --preset coverage
	@find build/coverage -name '*.gcda' -delete
	@ctest --preset coverage $(CTEST_ARGS); status=$$?; \
	  ./cmake/coverage-by-folder.sh build/coverage && exit $$status

# Vorenta.exe, tio-sim.exe, sac-send.exe and the suites in build/windows, against a Qt for MinGW
# that is built once into ~/.cache/vorenta/.
windows:
	@./cmake/install-deps.sh $(WINDOWS_PACKAGES)
	@JOBS=$(WINDOWS_JOBS) ./cmake/windows/build-qt.sh >/dev/null
	@JOBS=$(WINDOWS_JOBS) ./cmake/windows/build-gtest.sh >/dev/null
	@cmake --preset windows $(CONFIGURE) >/dev/null
	@cmake --build --preset windows -j $(WINDOWS_JOBS)

# The suites under Wine on the offscreen platform, less those labelled linux-only. Each case has
# its time-out; the whole run has one too, since a Wine process left holding ctest's output
# would keep it waiting for good. Under Wine a test process now and then does not end after its
# cases passed, and a closed connection now and then reaches its peer late: a case that fails or
# runs out of time is run again, up to three times in all, so that only a fault that stays fails.
test-windows: windows
	@./cmake/windows/wine-prefix.sh start null-display
	@timeout 3600 ctest --preset windows --timeout 60 --repeat until-pass:3 $(CTEST_ARGS); \
	  status=$$?; \
	  ./cmake/windows/wine-prefix.sh stop; exit $$status

# build/windows/Vorenta-<version>-setup.exe and Vorenta-<version>-windows.zip.
package-windows: windows
	@./cmake/windows/package.sh build/windows

# The installer as a user's Windows sees it, under Wine in a fresh prefix: silent install, the
# installed Vorenta.exe --version, silent uninstall.
package-windows-check: package-windows
	@./cmake/windows/check-package.sh build/windows

clean:
	rm -rf build
