# A thin wrapper around CMake: every target first installs what is missing.
ROOT := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))
BUILD ?= $(ROOT)/build
BUILD_ASAN ?= $(ROOT)/build-asan
BUILD_FUZZ ?= $(ROOT)/build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = config_reader key_decoder text_screen graphics_kernel
FUZZ_CMAKE_FLAGS = -DEMBERFALL_FUZZ=ON -DEMBERFALL_SANITIZE=ON -DEMBERFALL_TESTS=OFF -DEMBERFALL_BENCH=OFF
# bbsconfig edits EFLBBS.CFG in the folder it runs in.
RUN_DIR ?= $(CURDIR)
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
CMAKE_FLAGS ?=

.PHONY: all setup build build-asan run test bench promo install deb pictures fuzz clean
PREFIX ?= /usr/local

all: build

# Runs CMake in folder $(1) with flags $(2) when the folder is new or the
# flags differ from those it was last set up with (kept in cmake-flags
# there). Changed flags start from a fresh cache, so a flag taken away is
# gone too.
configure = flags='$(strip $(2))'; \
  if [ ! -f $(1)/CMakeCache.txt ] || [ "$$(cat $(1)/cmake-flags 2>/dev/null)" != "$$flags" ]; then \
    rm -f $(1)/CMakeCache.txt && $(3) cmake -S $(ROOT) -B $(1) $$flags && printf '%s\n' "$$flags" > $(1)/cmake-flags; \
  fi

setup:
	@sh $(ROOT)/scripts/setup.sh

build: setup
	@$(call configure,$(BUILD),$(CMAKE_FLAGS))
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@cd "$(RUN_DIR)" && $(BUILD)/bin/bbsconfig

promo: build
	@cd "$(RUN_DIR)" && $(BUILD)/bin/promo

# The tests run twice: as built for use, and under the address and
# undefined-behaviour sanitizers, where any report fails the run.
build-asan: setup
	@$(call configure,$(BUILD_ASAN),-DEMBERFALL_SANITIZE=ON -DEMBERFALL_BENCH=OFF $(CMAKE_FLAGS))
	@cmake --build $(BUILD_ASAN) -j$(JOBS)

test: build build-asan
	@echo "== tests under the sanitizers"
	@cd $(BUILD_ASAN) && ctest --output-on-failure -j$(JOBS) $(CTEST_FLAGS)
	@echo "== tests"
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS) $(CTEST_FLAGS)

bench: build
	@python3 $(ROOT)/bench/terminal_bytes.py $(BUILD)/bin/bbsconfig
	@python3 $(ROOT)/bench/promo_report.py $(BUILD)/bin/promo_bench $(BUILD)/bin/promo

# Each fuzz target for FUZZ_SECONDS, on a working copy of its corpus; a
# crash stops the run and leaves its input in $(BUILD_FUZZ)/crashes/.
fuzz: setup
	@$(call configure,$(BUILD_FUZZ),$(FUZZ_CMAKE_FLAGS) $(CMAKE_FLAGS),CC=clang CXX=clang++)
	@cmake --build $(BUILD_FUZZ) -j$(JOBS)
	@mkdir -p $(BUILD_FUZZ)/crashes
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(BUILD_FUZZ)/corpus/$$t; \
	  echo "== fuzzing $$t for $(FUZZ_SECONDS) s"; \
	  if ! $(BUILD_FUZZ)/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=16384 -print_final_stats=1 \
	      -artifact_prefix=$(BUILD_FUZZ)/crashes/$$t- $(BUILD_FUZZ)/corpus/$$t \
	      $(ROOT)/tests/fuzz/corpus/$$t > $(BUILD_FUZZ)/fuzz-$$t.log 2>&1; then \
	    tail -40 $(BUILD_FUZZ)/fuzz-$$t.log; exit 1; \
	  fi; \
	  grep -E "^stat::(number_of_executed_units|peak_rss_mb|new_units_added)" $(BUILD_FUZZ)/fuzz-$$t.log; \
	done

# DESTDIR, when set, is put in front of every installed path.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

deb: build
	@cd $(BUILD) && cpack -G DEB -B $(BUILD)/package
	@ls $(BUILD)/package/*.deb

# Remakes the pictures in docs/ that the README shows.
pictures: build
	@$(BUILD)/bin/readme_pictures $(ROOT)/docs

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
