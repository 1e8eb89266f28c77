# A thin wrapper around CMake: every target first installs what is missing.
ROOT := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))
BUILD ?= $(ROOT)/build
BUILD_ASAN ?= $(ROOT)/build-asan
# bbsconfig edits EFLBBS.CFG in the folder it runs in.
RUN_DIR ?= $(CURDIR)
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup build run test bench promo clean

all: build

setup:
	@sh $(ROOT)/scripts/setup.sh

build: setup
	@test -f $(BUILD)/CMakeCache.txt || cmake -S $(ROOT) -B $(BUILD) $(CMAKE_FLAGS)
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@cd "$(RUN_DIR)" && $(BUILD)/bin/bbsconfig

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS) $(CTEST_FLAGS)

bench: build
	@python3 $(ROOT)/bench/terminal_bytes.py $(BUILD)/bin/bbsconfig

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
