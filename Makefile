# Set-up, build and test in one place. Every target installs what is missing first.
#   make test   build everything and run every test (normal build, then the ASan+UBSan build)
#   make run    check the bundled sample site and print its report (URL=... checks another address)
#   make deps   install the missing Debian packages only

SHELL := /bin/bash
PACKAGES := build-essential cmake ninja-build pkg-config git \
  libcurl4-openssl-dev libsodium-dev libx11-dev qt6-base-dev \
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev xvfb xauth \
  fonts-dejavu-core openssl qt6-translations-l10n evilwm
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS ?= $(shell nproc)
URL ?= examples/site/index.htm

.PHONY: deps configure build test test-default test-sanitize check-sanitize run gui install bench screenshots clean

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

test: test-default test-sanitize

test-default: build
	ctest --preset default -j $(JOBS)

check-sanitize: test-sanitize
test-sanitize: deps
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

run: build
	@set +e; ./build/default/lintrove-cli --everything --image-sizes --print "$(URL)"; \
	status=$$?; echo "(lintrove-cli exited with status $$status; make run always succeeds)" >&2; exit 0

gui: build
	./build/default/lintrove

install: build
	$(SUDO) cmake --install build/default

bench: build
	@for b in build/default/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf build

screenshots: build
	mkdir -p docs/screenshots
	LINTROVE_SCREENSHOT_DIR=$(CURDIR)/docs/screenshots QT_QPA_PLATFORM=offscreen \
	  no_proxy='*' http_proxy= https_proxy= ./build/default/shell_screenshots_qt_test
