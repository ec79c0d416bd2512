# Thin wrapper around CMake presets. `make test` and `make demo` set up a fresh Debian 12
# machine on their own.

# Debian packages the project builds and tests with.
PACKAGES := build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev \
            libbenchmark-dev qt6-base-dev fontconfig fonts-dejavu-core \
            libcli11-dev nlohmann-json3-dev help2man dpkg-dev libsqlite3-dev sqlite3 \
            libpq-dev postgresql \
            g++-mingw-w64-x86-64-posix googletest wine wine64 xvfb \
            clang libclang-rt-14-dev lintian libsodium-dev minisign chromium \
            gettext qt6-translations-l10n srecord busybox-static udev python3 python3-pytest \
            libcpp-httplib-dev openssl
# The test rig's virtual machine: QEMU alone, without the desktop its recommends bring.
RIG_PACKAGES := qemu-system-x86
JOBS ?= $(shell nproc)
# Seconds each fuzz target runs in `make fuzz`; `make test` gives each a few.
FUZZ_SECONDS ?= 60
FUZZ_TEST_SECONDS := 5
# CI treats warnings as errors.
WERROR := $(if $(CI),ON,OFF)
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: deps page-deps build windows test rig fuzz fuzz-build bench demo screenshot package clean

deps:
	@set -e; missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	rig=$$(for p in $(RIG_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing$$rig" ]; then \
	  echo "Installing:" $$missing $$rig; \
	  $(SUDO) apt-get update -qq; \
	fi; \
	if [ -n "$$missing" ]; then \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi; \
	if [ -n "$$rig" ]; then \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$rig; \
	fi

# playwright-core for the live page's test, from its lock, into build/page; Node.js and npm from
# Debian where there is no npm.
page-deps: deps
	@command -v npm >/dev/null || DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq nodejs npm
	@mkdir -p build/page
	@if ! cmp -s tests/report/page/package-lock.json build/page/package-lock.json || \
	    [ ! -d build/page/node_modules/playwright-core ]; then \
	  cp tests/report/page/package.json tests/report/page/package-lock.json build/page/ && \
	  cd build/page && npm ci --no-audit --no-fund --loglevel=error; \
	fi

build: deps
	cmake --preset debug -DTARNOCK_WERROR=$(WERROR) >/dev/null
	cmake --build --preset debug -j $(JOBS)

# The test rig alone: tarnock-cli in a virtual machine through the kernel's FTDI USB serial
# driver (`make test` runs it too). The kernel package is fetched once into build/debug/rig.
rig: build
	ctest --preset debug -R '^Rig\.' --output-on-failure

# The Windows programs, cross-built with MinGW-w64; they land in out/windows/.
windows: deps
	cmake --preset windows -DTARNOCK_WERROR=$(WERROR) >/dev/null
	cmake --build --preset windows -j $(JOBS)
	mkdir -p out/windows
	cp build/windows/bin/tarnock*.exe build/windows/bin/tarnock.dll out/windows/

test: build page-deps
	ctest --preset debug -j $(JOBS)
	cmake --preset sanitize -DTARNOCK_WERROR=$(WERROR) >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)
	$(MAKE) windows
	# One at a time: the Windows tests share one Wine prefix, its server and a virtual display.
	ctest --preset windows
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_TEST_SECONDS)

# The libFuzzer targets (clang, ASan, UBSan) in build/fuzz, each run over its seed corpus.
fuzz-build: deps
	cmake --preset fuzz -DTARNOCK_WERROR=$(WERROR) >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	scripts/fuzz.sh build/fuzz/fuzz $(FUZZ_SECONDS)

# The Windows benchmark runs the Windows build's tarnock-cli.exe under its Wine prefix.
bench: deps windows
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	@set -e; for b in build/release/bench/bench_*; do echo "== $$(basename $$b)"; \
	  TARNOCK_WINE_RIG=$(CURDIR)/build/windows/wine-rig.env $$b; done

demo: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target tarnock-cli tarnock-devsim
	scripts/demo.sh build/release/bin

# The packages for production use, in out/package: the .debs from the release build, which
# fail on any error lintian finds (its warnings are printed), and the Windows zip.
package: windows
	cmake --preset release -DTARNOCK_WERROR=$(WERROR) >/dev/null
	cmake --build --preset release -j $(JOBS)
	rm -rf out/package
	cd build/release && cpack -G DEB -B $(CURDIR)/out/package
	cd build/windows && cpack -G ZIP -B $(CURDIR)/out/package
	rm -rf out/package/_CPack_Packages
	lintian --fail-on error out/package/*.deb
	@ls out/package/*.deb out/package/*.zip

# Both faces' pictures: the Qt window's in out/screenshots, the Win32 window's, taken under Wine
# on a virtual display, in out/screenshots/windows; each page in English and, its name ending
# in -de, in German.
screenshot: build windows
	build/debug/bin/tarnock-screenshot out/screenshots
	WINEPREFIX=$(CURDIR)/build/windows/wineprefix WINEDEBUG=-all scripts/on_xvfb.sh \
	  wine out/windows/tarnock-screenshot.exe out/screenshots/windows

clean:
	rm -rf build out
