# Quick start: `make demo` and `make test`. Each installs what it is missing
# first (scripts/bootstrap, by group): `make demo` only what the programs
# need, `make test` everything.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local

.PHONY: all bootstrap build asan test test-plain test-asan demo programs install deb clean

all: build

# Configuring again is cheap, and finds what a later bootstrap installed
# (GoogleTest after `make demo`, say).
CONFIGURE      = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
CONFIGURE_ASAN = cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON >/dev/null

# Every group: the tests also need clang for fuzzing, the browser, lintian.
bootstrap:
	@scripts/bootstrap

build:
	@scripts/bootstrap programs pdf web docs tests bench
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

asan:
	@scripts/bootstrap programs pdf web docs tests bench
	$(CONFIGURE_ASAN)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-plain: bootstrap build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan: asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -LE no-asan

test: test-plain test-asan

# The programs alone: qvlog and qvtool, no test, benchmark or fuzz target.
# A demo data folder, made once and kept, and the program started in it.
demo:
	@scripts/bootstrap programs
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target qvlog qvtool
	@[ -d demo ] || $(BUILD)/qvtool demo demo
	cd demo && ../$(BUILD)/qvlog

# What is installed: the programs (qvweb where it can be built), the man
# pages (made when pandoc is there), the documents and the service files.
programs:
	@scripts/bootstrap programs pdf web docs
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target qv_installed

install: programs
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, build/qvlog_VERSION_ARCH.deb.
deb: programs
	@scripts/bootstrap package
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
