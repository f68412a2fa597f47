# Set-up, build and test in one place. Every target installs what is missing first.
#   make test   build everything and run every test (normal build, then the ASan+UBSan build,
#               then each fuzz target over its seeds and FUZZ_TIME seconds of fuzzing)
#   make fuzz   build the libFuzzer targets of tests/fuzz with clang
#   make run    check the bundled sample site and print its report (URL=... checks another address)
#   make deb    build the Debian packages lintrove-cli and lintrove into build/default/deb
#               and check them with lintian
#   make deps   install the missing Debian packages only
#   make identical OLD=PATH  compare the outputs of an older lintrove-cli with this build's
#   make identical-fixtures OLD=PATH  the same over every fixture of the test suite

SHELL := /bin/bash
PACKAGES := build-essential cmake ninja-build pkg-config git \
  libcurl4-openssl-dev libsodium-dev libx11-dev qt6-base-dev \
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev xvfb xauth \
  fonts-dejavu-core openssl qt6-translations-l10n evilwm clang libclang-rt-14-dev \
  python3-jsonschema python3-rfc3987 dpkg-dev file lintian parallel
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS ?= $(shell nproc)
URL ?= examples/site/index.htm
# Seconds each fuzz target fuzzes in make test; the targets run side by side.
FUZZ_TIME ?= 30
FUZZ_TARGETS := $(notdir $(basename $(wildcard tests/fuzz/*_fuzz.cc)))

.PHONY: deb deps configure build test test-default test-sanitize check-sanitize fuzz test-fuzz run gui install bench screenshots clean identical identical-fixtures

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -q && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi

configure: deps
	cmake --preset default >/dev/null

build: configure
	cmake --build --preset default -j $(JOBS)

test: test-default test-sanitize test-fuzz

test-default: build
	ctest --preset default -j $(JOBS)

check-sanitize: test-sanitize
test-sanitize: deps
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# Each target runs once over every seed of tests/fuzz/corpus/<target>/, then
# fuzzes for FUZZ_TIME seconds, new inputs going to build/fuzz/runs (the
# seeds in the tree stay as they are). A failure names the input that broke.
test-fuzz: fuzz
	@runs=build/fuzz/runs; rm -rf $$runs; mkdir -p $$runs; pids=""; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $$runs/$$t; \
	  ( build/fuzz/$$t tests/fuzz/corpus/$$t/* > $$runs/$$t.seeds.log 2>&1 && \
	    build/fuzz/$$t -max_total_time=$(FUZZ_TIME) -timeout=10 -rss_limit_mb=2048 \
	      -artifact_prefix=$$runs/$$t- $$runs/$$t tests/fuzz/corpus/$$t > $$runs/$$t.log 2>&1 ) & \
	  pids="$$pids $$!"; \
	done; \
	failed=0; i=0; \
	for t in $(FUZZ_TARGETS); do \
	  i=$$((i + 1)); pid=$$(echo $$pids | cut -d' ' -f$$i); \
	  if wait $$pid; then \
	    echo "fuzz $$t: $$(grep -h '^Done' $$runs/$$t.log | tail -1)"; \
	  else \
	    failed=1; echo "fuzz $$t FAILED:"; tail -n 40 $$runs/$$t.seeds.log $$runs/$$t.log 2>/dev/null; \
	  fi; \
	done; \
	exit $$failed

run: build
	@set +e; ./build/default/lintrove-cli --everything --image-sizes --print "$(URL)"; \
	status=$$?; echo "(lintrove-cli exited with status $$status; make run always succeeds)" >&2; exit 0

gui: build
	./build/default/lintrove

# CPack's DEB generator over the default build: the packages in seconds, with
# their Depends from dpkg-shlibdeps; lintian must find no error in them.
deb: build
	rm -f build/default/deb/*.deb
	cpack --config build/default/CPackConfig.cmake -B build/default/deb
	lintian --fail-on error build/default/deb/*.deb

install: build
	$(SUDO) cmake --install build/default

bench: build
	@for b in build/default/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf build

screenshots: build
	mkdir -p docs/screenshots
	LINTROVE_SCREENSHOT_DIR=$(CURDIR)/docs/screenshots QT_QPA_PLATFORM=offscreen \
	  no_proxy='*' http_proxy= https_proxy= ./build/default/desktop_screenshots_qt_test

# The reports, outputs, settings files and exit statuses of OLD (a lintrove-cli
# built before a change) and of this tree's, byte for byte, in every mode.
identical: build
	tests/identical/compare-cli.sh "$(OLD)" build/default/lintrove-cli

# The same comparison over the fixtures of the test suite: ctest runs once with
# LINTROVE_EXPORT_FIXTURES set, then every run of lintrove-cli the tests made
# (and every fixture site of the in-process tests) runs with OLD and with this
# tree's build. Says how many ran and why the others could not.
identical-fixtures: build
	tests/identical/compare-fixtures.py "$(OLD)" build/default/lintrove-cli --jobs $(JOBS)
