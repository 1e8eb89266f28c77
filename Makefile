# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# A thin wrapper around CMake: every target first installs what it needs and
# is missing (scripts/setup.sh), then builds only what it runs.
ROOT := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))
BUILD ?= $(ROOT)/build
BUILD_ASAN ?= $(ROOT)/build-asan
BUILD_FUZZ ?= $(ROOT)/build-fuzz
BUILD_DEB ?= $(ROOT)/build-deb
BUILD_WEB ?= $(ROOT)/build-web
# The loopback port make web-serve serves the page on.
WEB_PORT ?= 8000
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = config_reader key_decoder text_screen graphics_kernel
FUZZ_CMAKE_FLAGS = -DEMBERFALL_FUZZ=ON -DEMBERFALL_SANITIZE=ON -DEMBERFALL_TESTS=OFF -DEMBERFALL_BENCH=OFF
# bbsconfig edits EFLBBS.CFG in the folder it runs in.
RUN_DIR ?= $(CURDIR)
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
CMAKE_FLAGS ?=
# V=1 shows CMake's and the compiler's output as it comes.
V ?=

.PHONY: all setup setup-bbsconfig setup-deb setup-test setup-web setup-piuparts build build-tests build-asan run test test-trixie check bench promo install install-strip install-files installed-build uninstall deb piuparts pictures fuzz web web-serve clean

# Where make install puts things, by GNU's names (prefix, bindir, mandir
# ... on the command line); PREFIX is the older spelling of prefix.
PREFIX ?= /usr/local
prefix = $(PREFIX)
exec_prefix = $(prefix)
bindir = $(exec_prefix)/bin
datarootdir = $(prefix)/share
mandir = $(datarootdir)/man
docdir = $(datarootdir)/doc/emberfall
INSTALL = install
INSTALL_PROGRAM = $(INSTALL)
INSTALL_DATA = $(INSTALL) -m 644

all: build

# Runs CMake in folder $(1) with flags $(2) when the folder is new, when
# its cmake-flags file (the flags it was last set up with) is gone, or when
# the flags differ from those. Changed flags start from a fresh cache, so a
# flag taken away is gone too; a missing file is checked on its own, as an
# empty flag string reads the same as no file. $(3) is put in front of
# cmake (the fuzz build's compiler).
configure = flags='$(strip $(2))'; \
  $(call forget_other_checkout,$(1),$(ROOT)); \
  if [ ! -f $(1)/CMakeCache.txt ] || [ ! -f $(1)/cmake-flags ] || \
     [ "$$(cat $(1)/cmake-flags)" != "$$flags" ]; then \
    rm -f $(1)/CMakeCache.txt && $(3) cmake -S $(ROOT) -B $(1) $$flags && printf '%s\n' "$$flags" > $(1)/cmake-flags; \
  fi

# A build folder whose CMake cache was made for another source folder $(2)
# or another build folder (the checkout moved or renamed, or the folder
# copied), which CMake refuses to use, is set up anew.
cached_folder = "$$(cd "$$(sed -n 's/^$(1):INTERNAL=//p' $(2)/CMakeCache.txt)" 2>/dev/null && pwd -P)"
forget_other_checkout = if [ -f $(1)/CMakeCache.txt ] && \
    { [ $(call cached_folder,CMAKE_HOME_DIRECTORY,$(1)) != "$$(cd $(2) && pwd -P)" ] || \
      [ $(call cached_folder,CMAKE_CACHEFILE_DIR,$(1)) != "$$(cd $(1) && pwd -P)" ]; }; then \
    echo "== $(1) was set up for another folder; setting it up anew"; \
    rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles $(1)/cmake-flags; \
  fi

# Runs the command $(2) with its output added to $(1)/build.log, which is
# printed whole when the command fails.
ifeq ($(V),1)
quietly = $(2)
else
quietly = if ! { $(2); } >> $(1)/build.log 2>&1; then \
    cat $(1)/build.log; echo "make: failed; the whole log is $(1)/build.log" >&2; exit 1; fi
endif

# Sets up folder $(1) with CMake flags $(2) (and $(4) in front of cmake)
# and builds the targets $(3), all of them when empty: one line on the
# terminal, the rest in $(1)/build.log.
define build_in
@echo "== building $(or $(3),everything) in $(1) (log: $(1)/build.log)"
@mkdir -p $(1) && : > $(1)/build.log
@$(call quietly,$(1),$(call configure,$(1),$(2),$(4)))
@$(call quietly,$(1),cmake --build $(1) -j$(JOBS) $(if $(3),--target $(3)))
endef

setup:
	@sh $(ROOT)/scripts/setup.sh build

setup-bbsconfig:
	@sh $(ROOT)/scripts/setup.sh bbsconfig

setup-deb:
	@sh $(ROOT)/scripts/setup.sh deb

setup-test:
	@sh $(ROOT)/scripts/setup.sh test

setup-piuparts:
	@sh $(ROOT)/scripts/setup.sh piuparts

setup-web:
	@sh $(ROOT)/scripts/setup.sh web

build: setup
	$(call build_in,$(BUILD),$(CMAKE_FLAGS),bbsconfig promo)

run: setup-bbsconfig
	$(call build_in,$(BUILD),$(CMAKE_FLAGS),bbsconfig)
	@cd "$(RUN_DIR)" && $(BUILD)/bin/bbsconfig

promo: setup
	$(call build_in,$(BUILD),$(CMAKE_FLAGS),promo)
	@cd "$(RUN_DIR)" && $(BUILD)/bin/promo

# The tests run twice: as built for use, and under the address and
# undefined-behaviour sanitizers, where any report fails the run. A build
# folder set up before the test libraries were there is set up again.
build-tests: setup-test
	@test -f $(BUILD)/tests/CTestTestfile.cmake || rm -f $(BUILD)/cmake-flags
	$(call build_in,$(BUILD),$(CMAKE_FLAGS))

build-asan: setup-test
	$(call build_in,$(BUILD_ASAN),-DEMBERFALL_SANITIZE=ON -DEMBERFALL_BENCH=OFF $(CMAKE_FLAGS))

# Runs ctest in folder $(1); a folder with no tests at all fails rather
# than passing. ctest's summary names a skipped test but not why, so the
# reason each skipped case printed (a "skipped: " line) follows it.
run_ctest = cd $(1) && status=0; \
  ctest --output-on-failure --no-tests=error -j$(JOBS) $(CTEST_FLAGS) || status=$$?; \
  grep -h '^skipped: ' Testing/Temporary/LastTest.log 2>/dev/null | sed 's/^/  /'; \
  exit $$status

test: build-tests build-asan web
	@echo "== tests under the sanitizers"
	@$(call run_ctest,$(BUILD_ASAN))
	@echo "== tests"
	@$(call run_ctest,$(BUILD))

# GNU's name for the tests.
check: test

# The README's first line and `make test` in a fresh minimal Debian 13
# (trixie) chroot, as root; TEST_AS=user runs `make test` there as a user
# with sudo. The chroot is made in $(BUILD_TRIXIE), its base kept in
# ~/.cache/emberfall.
BUILD_TRIXIE ?= $(ROOT)/build-trixie
TEST_AS ?= root
test-trixie:
	@sh $(ROOT)/scripts/setup.sh release
	@$$([ "$$(id -u)" = 0 ] || echo sudo) sh $(ROOT)/scripts/test_release.sh trixie $(ROOT) $(BUILD_TRIXIE) $(TEST_AS)

# The web page's figures need Selenium, which Debian installs for its own
# Python. The terminal bench is left out of a build set up before its peer
# libraries were installed: set up again, it comes. The reports' Python
# keeps its bytecode in the build folder, as the tests' does.
bench: export PYTHONPYCACHEPREFIX := $(BUILD)/pycache
bench: build-tests web
	@$(call quietly,$(BUILD),cmake $(BUILD) && cmake --build $(BUILD) -j$(JOBS) --target terminal_bench)
	@python3 $(ROOT)/bench/terminal_bytes.py $(BUILD)/bin/bbsconfig
	@python3 $(ROOT)/bench/promo_report.py $(BUILD)/bin/promo_bench $(BUILD)/bin/promo
	@python3 $(ROOT)/bench/terminal_report.py $(BUILD)/bin/terminal_bench $(BUILD)/bin/promo
	@/usr/bin/python3 $(ROOT)/bench/web_report.py $(BUILD_WEB) $(BUILD)/bin/window_frame_work
	@python3 $(ROOT)/bench/door_report.py $(BUILD)/bin/promo
	@python3 $(ROOT)/bench/picture_report.py $(BUILD)/bin/picture_cells

# Each fuzz target for FUZZ_SECONDS, on a working copy of its corpus; a
# crash stops the run and leaves its input in $(BUILD_FUZZ)/crashes/.
fuzz: setup-test
	$(call build_in,$(BUILD_FUZZ),$(FUZZ_CMAKE_FLAGS) $(CMAKE_FLAGS),,CC=clang CXX=clang++)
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

# install copies what was built, and builds what is missing first, as the
# build folder's owner (its checkout's, before the first build): a
# `sudo make install` after a user's build leaves no file of root's in
# the build folder, which would stop that user's next build. install does
# not strip, install-strip does. DESTDIR, when set, is put in front of
# every installed path.
install: setup
	@owner=$$(stat -c %u $$([ -d $(BUILD) ] && echo $(BUILD) || echo $(ROOT))); \
	if [ "$$(id -u)" = 0 ] && [ "$$owner" != 0 ]; then \
	  echo "== building as $$(id -un $$owner 2>/dev/null || echo $$owner), the owner of the build"; \
	  setpriv --reuid=$$owner --regid=$$(stat -c %g $$([ -d $(BUILD) ] && echo $(BUILD) || echo $(ROOT))) \
	    --clear-groups $(MAKE) -f $(ROOT)/Makefile installed-build; \
	else \
	  $(MAKE) -f $(ROOT)/Makefile installed-build; \
	fi
	@$(MAKE) -f $(ROOT)/Makefile install-files

install-strip:
	@$(MAKE) -f $(ROOT)/Makefile INSTALL_PROGRAM='$(INSTALL_PROGRAM) -s' install

installed-build:
	$(call build_in,$(BUILD),$(CMAKE_FLAGS),bbsconfig promo installed_files)

# The files CMakeLists.txt's install rules name, which the Debian package
# takes, here in GNU's folders, which those rules cannot change once the
# build is set up.
INSTALLED_PROGRAMS = bbsconfig promo
INSTALLED_MANUALS = bbsconfig.1.gz promo.1.gz
install-files:
	@for f in $(addprefix $(BUILD)/bin/,$(INSTALLED_PROGRAMS)) $(addprefix $(BUILD)/share/,$(INSTALLED_MANUALS)) \
	    $(BUILD)/share/changelog.gz $(BUILD)/share/emberfall-promo.png; do \
	  [ -f $$f ] || { echo "make: $$f is missing; run make first" >&2; exit 1; }; \
	done
	@echo "== installing into $(DESTDIR)$(prefix)"
	@$(INSTALL) -d "$(DESTDIR)$(bindir)" "$(DESTDIR)$(mandir)/man1" "$(DESTDIR)$(docdir)" \
	  "$(DESTDIR)$(datarootdir)/applications" "$(DESTDIR)$(datarootdir)/icons/hicolor/64x64/apps"
	@$(INSTALL_PROGRAM) $(addprefix $(BUILD)/bin/,$(INSTALLED_PROGRAMS)) "$(DESTDIR)$(bindir)"
	@$(INSTALL_DATA) $(addprefix $(BUILD)/share/,$(INSTALLED_MANUALS)) "$(DESTDIR)$(mandir)/man1"
	@$(INSTALL_DATA) $(ROOT)/debian/copyright $(BUILD)/share/changelog.gz "$(DESTDIR)$(docdir)"
	@$(INSTALL_DATA) $(ROOT)/packaging/emberfall-promo.desktop "$(DESTDIR)$(datarootdir)/applications"
	@$(INSTALL_DATA) $(BUILD)/share/emberfall-promo.png "$(DESTDIR)$(datarootdir)/icons/hicolor/64x64/apps"

# Takes away what install put there, with the same folders given.
uninstall:
	rm -f $(addprefix "$(DESTDIR)$(bindir)"/,$(INSTALLED_PROGRAMS)) \
	  $(addprefix "$(DESTDIR)$(mandir)/man1"/,$(INSTALLED_MANUALS)) \
	  "$(DESTDIR)$(docdir)/copyright" "$(DESTDIR)$(docdir)/changelog.gz" \
	  "$(DESTDIR)$(datarootdir)/applications/emberfall-promo.desktop" \
	  "$(DESTDIR)$(datarootdir)/icons/hicolor/64x64/apps/emberfall-promo.png"
	@rmdir "$(DESTDIR)$(docdir)" 2>/dev/null || true

# The source package and the binary packages, built by dpkg-buildpackage
# from a copy of the sources in their own folder.
deb: setup-deb
	@echo "== building the Debian packages in $(BUILD_DEB) (log: $(BUILD_DEB)/build.log)"
	@sh $(ROOT)/scripts/make_deb.sh $(ROOT) $(BUILD_DEB)

# Debian's checks of those packages: lintian, hardening-check and piuparts
# (as root; it makes a bookworm base from apt's mirror the first time).
piuparts: setup-piuparts deb
	@sh $(ROOT)/scripts/check_deb.sh $(BUILD_DEB)

# promo as a web page: index.html, its page.js, and the show built with and
# without WebAssembly's SIMD (index.js and index.wasm, index-plain.js and
# index-plain.wasm, each .wasm also as a script for the page opened from
# disk) in $(BUILD_WEB), which any static web server can serve as they are. emscripten's
# optimiser runs in node and needs Debian's acorn, which a node other than
# Debian's own does not look for; emscripten's library cache is Debian's
# prebuilt one, which it only reads, so root and users build alike.
web: export NODE_PATH := /usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))
web: setup-web
	@echo "== building the web page in $(BUILD_WEB) (log: $(BUILD_WEB)/build.log)"
	@mkdir -p $(BUILD_WEB) && : > $(BUILD_WEB)/build.log
	@$(call forget_other_checkout,$(BUILD_WEB)/cmake,$(ROOT)/platform/web)
	@$(call quietly,$(BUILD_WEB),test -f $(BUILD_WEB)/cmake/CMakeCache.txt || \
	  emcmake cmake -S $(ROOT)/platform/web -B $(BUILD_WEB)/cmake -DEMBERFALL_WEB_OUT=$(BUILD_WEB))
	@$(call quietly,$(BUILD_WEB),cmake --build $(BUILD_WEB)/cmake -j$(JOBS))

# Serves the page on this machine alone, at http://127.0.0.1:$(WEB_PORT)/.
web-serve: web
	@echo "== serving $(BUILD_WEB) at http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C stops it)"
	@cd $(BUILD_WEB) && python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

# Remakes the pictures in docs/ that the README shows.
pictures: build-tests
	@$(BUILD)/bin/readme_pictures $(ROOT)/docs

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ) $(BUILD_DEB) $(BUILD_WEB)
