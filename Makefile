# Thin wrapper over CMake. `make run` and `make test` do all the set-up on a
# fresh Debian 12 machine.

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DEBIAN_PACKAGES = build-essential cmake ninja-build pkg-config \
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev \
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n \
  libusb-1.0-0-dev umockdev libumockdev-dev libglib2.0-dev \
  clang libclang-rt-14-dev clang-format clang-tidy xvfb xauth time dpkg-dev graphviz \
  openbox xdotool x11-utils lintian desktop-file-utils help2man udev valgrind
# npm fetches FTDI's D2XX library for the tests (scripts/vendor-d2xx.sh);
# installed from Debian only when no npm is on the machine at all (another
# Node.js distribution may bring its own).
NPM_PACKAGE ?= npm
# The Windows cross build and its tests under wine.
WINDOWS_BUILD ?= build-windows
WINDOWS_PACKAGES = cmake ninja-build g++-mingw-w64-x86-64-posix wine64 libgtest-dev libcli11-dev \
  xvfb xauth openbox xdotool x11-utils
# The Debian package: a Release build of its own.
DEB_BUILD ?= build-deb

.PHONY: all deps configure build test run clean bench fuzz screenshot sanitize-test docs style format-check \
  windows test-windows screenshot-windows deb

all: build

# Installs what is missing, quietly when everything is there already.
deps:
	@missing=""; for p in $(DEBIAN_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$(NPM_PACKAGE)" ] && ! command -v npm >/dev/null 2>&1; then missing="$$missing $(NPM_PACKAGE)"; fi; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi

configure: deps
	cmake --preset default -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	rm -rf $(BUILD)
	cmake --preset werror -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The window on the simulated device; with no display (a server reached over
# SSH) the same demonstration on the command line.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  ./$(BUILD)/src/qt/vestrel --simulate; \
	else \
	  echo "No display (DISPLAY and WAYLAND_DISPLAY are not set): the demonstration runs on the command line instead."; \
	  ./scripts/demo.sh $(BUILD); \
	fi

# Renders the window, started on the simulated device, into docs/screenshot.png
# on an X server of its own with a window manager (no display needed).
screenshot: build
	mkdir -p docs
	./scripts/screenshot.sh $(BUILD) docs/screenshot.png

# Redraws docs/architecture.dot and .svg from the targets of the Linux and
# the Windows build (both configured here).
docs: configure
	cmake --preset windows -B $(WINDOWS_BUILD) >/dev/null
	./scripts/architecture.sh $(BUILD) $(WINDOWS_BUILD)

# Formatting (clang-format) and clang-tidy over the compile database of
# $(BUILD), which `make test` leaves configured and built, and over the files
# only Windows compiles when `make test-windows` has configured $(WINDOWS_BUILD).
style: deps
	JOBS=$(JOBS) ./scripts/check-style.sh $(BUILD) $(WINDOWS_BUILD)

# Formatting alone (clang-format --dry-run -Werror over every C++ file).
format-check: deps
	./scripts/check-style.sh --format-only

# Benchmarks: frame codec, procedures (host and modelled device time), and the
# command line's peak memory.
bench: deps
	./bench/report.sh

# The libFuzzer targets, each for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz: deps
	./fuzz/run.sh $(FUZZ_SECONDS)

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the link and the USB end-to-end tests under ThreadSanitizer, then
# vestrel-cli through FTDI's D2XX library under valgrind.
sanitize-test: deps
	./scripts/sanitize-test.sh

# vestrel.exe (the window), vestrel-cli.exe, the core, the simulated device,
# the D2XX backend and the tests for 64-bit Windows (MinGW-w64, static), and
# the ZIP package.
windows:
	@$(MAKE) --no-print-directory deps DEBIAN_PACKAGES="$(WINDOWS_PACKAGES)" NPM_PACKAGE=
	cmake --preset windows -B $(WINDOWS_BUILD) $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cd $(WINDOWS_BUILD) && cpack -G ZIP

# The Windows build's tests, a command-line round trip and the window driven
# with xdotool, under wine64.
test-windows: windows
	./scripts/windows-test.sh $(WINDOWS_BUILD)

# Renders the Windows window under wine into docs/screenshot-windows.png.
screenshot-windows: windows
	@$(MAKE) --no-print-directory deps DEBIAN_PACKAGES="imagemagick"
	./scripts/screenshot-windows.sh $(WINDOWS_BUILD) docs/screenshot-windows.png

# The Debian package from a Release build, checked with lintian.
deb:
	@$(MAKE) --no-print-directory deps
	cmake --preset deb -B $(DEB_BUILD) $(CMAKE_FLAGS)
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	./packaging/check-deb.sh $(DEB_BUILD)

clean:
	rm -rf $(BUILD) build-*
