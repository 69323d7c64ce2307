# The two commands a new user runs: `make run` and `make test`.
PRESET ?= default
BUILD_DIR := build/$(PRESET)
PACKAGES := g++ cmake ninja-build qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev \
            iproute2 xvfb xauth

.PHONY: all deps build run test clean

all: build

deps:
	@./cmake/install-deps.sh $(PACKAGES)

build: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET)

run: build
	@$(BUILD_DIR)/Vorenta

test: build
	@QT_QPA_PLATFORM=offscreen ctest --preset $(PRESET)

clean:
	rm -rf build
