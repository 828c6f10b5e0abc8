# make run   installs what is missing, builds, and plays the demo
# make test  installs what is missing, builds, and runs every test
# make bench builds and runs the benchmarks
BUILD ?= build
JOBS ?= $(shell nproc)
SHELL := /bin/bash
# What building and running the demo (and tramotool) needs.
RUN_PACKAGES = cmake g++ make pkg-config libsdl2-dev libx11-dev libpng-dev libjpeg62-turbo-dev libavcodec-dev libavformat-dev libavutil-dev
# What the tests add: GoogleTest and Google Benchmark, the real window's X
# tools and a window manager to try it under, sound and picture checkers,
# the reference players, FFmpeg's probe,
# clang with its sanitizer and fuzzer runtime (libclang-rt-dev follows the
# release's default clang, whatever its version), clang-format for the
# formatting check, git for the checks that list the tree's files, a sound
# server to pull away mid-run, a CPU load to play under, and NumPy to find
# the song in the recordings.
TEST_PACKAGES = git libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-apps x11-utils openbox imagemagick sox \
                python3 libopenmpt-dev openmpt123 libxmp-dev xmp clang libclang-rt-dev ffmpeg clang-format \
                pulseaudio pulseaudio-utils stress-ng python3-numpy
PACKAGES = $(RUN_PACKAGES)
WEB_BUILD ?= build-web
# The web page: Debian's emscripten (its emcc needs acorn from NODE_PATH),
# terser to minify the page's scripts and, for its tests, headless Chromium.
WEB_PACKAGES = emscripten node-acorn nodejs terser chromium
WEB_ENV = NODE_PATH=/usr/share/nodejs
SUDO = $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# The Windows download, cross-built: Debian's mingw-w64, apt-get source for
# the libraries it links (built once into ~/.cache), zip to pack it, Wine to
# test it.
WINDOWS_BUILD ?= build-windows
WINDOWS_PACKAGES = g++-mingw-w64-x86-64-posix mingw-w64-tools dpkg-dev zip
WINDOWS_TEST_PACKAGES = wine wine64 xvfb xdotool x11-apps imagemagick

.PHONY: run test bench deps test-deps build test-modules clean web web-single web-deps serve web-test video \
        windows windows-deps windows-test-deps test-distros dist dist-debs

deps:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

test-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(RUN_PACKAGES) $(TEST_PACKAGES)"

web-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(WEB_PACKAGES)"

# The build's own output shows what it compiles and links; make's directory
# chatter and the "Built target" lines of an up-to-date tree are left out.
QUIET_BUILD = 2>&1 | { grep --line-buffered -v -E '^(\[ *[0-9]+%\] Built target |g?make(\[[0-9]+\])?: )' || true; }
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: deps
	@$(CONFIGURE)
	@set -o pipefail; env -u MAKEFLAGS -u MAKELEVEL cmake --build $(BUILD) -j$(JOBS) $(QUIET_BUILD)
	@test -x $(BUILD)/tramolundevisca

run: deps
	@$(CONFIGURE)
	@echo "building the demo in $(BUILD)/"
	@set -o pipefail; \
	  env -u MAKEFLAGS -u MAKELEVEL cmake --build $(BUILD) -j$(JOBS) --target tramolundevisca $(QUIET_BUILD)
	@test -x $(BUILD)/tramolundevisca
	@echo "playing (Escape ends, P pauses, F11 full screen, F12 screenshot)"
	@./$(BUILD)/tramolundevisca || { status=$$?; \
	  [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] || echo "no display here: 'make video' writes the demo to demo.mp4 to watch instead"; \
	  exit $$status; }

# The whole demo with its sound as demo.mp4, for a machine without a display.
video: deps
	@$(CONFIGURE)
	@set -o pipefail; \
	  env -u MAKEFLAGS -u MAKELEVEL cmake --build $(BUILD) -j$(JOBS) --target tramotool tramotool_video $(QUIET_BUILD)
	@./$(BUILD)/tramotool render --video demo.mp4

# Real modules the player comparison plays (Debian's heroes-sound-tracks, GPL
# music used only as test input): fetched once into the build folder.
test-modules: test-deps
	@sh tests/xmgen/fetch_heroes.sh $(BUILD)/heroes-sound-tracks || \
	  { $(SUDO) apt-get update -qq && sh tests/xmgen/fetch_heroes.sh $(BUILD)/heroes-sound-tracks; }

test: test-deps test-modules
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

bench: test-deps test-modules
	@$(MAKE) --no-print-directory build
	@for b in $(BUILD)/bench_*; do echo "== $$b"; $$b; done

# The page's own files land in $(WEB_BUILD)/page/ (the rest of $(WEB_BUILD) is
# the build tree): index.html, its scripts, tramolundevisca.js and .wasm, the
# icon and the link preview. The embedded data's sources and the preview's
# renderer come from the native build (host programs), made first.
WEB_PAGE = $(WEB_BUILD)/page
web: deps web-deps
	@$(CONFIGURE)
	@echo "building the native asset compilers and tramotool in $(BUILD)/"
	@set -o pipefail; env -u MAKEFLAGS -u MAKELEVEL cmake --build $(BUILD) -j$(JOBS) --target demo_generated tramotool $(QUIET_BUILD)
	@out=$$($(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DDEMO_NATIVE_BUILD=$(abspath $(BUILD)) 2>&1) || { echo "$$out"; exit 1; }
	@echo "building the page in $(WEB_BUILD)/"
	@set -o pipefail; $(WEB_ENV) env -u MAKEFLAGS -u MAKELEVEL cmake --build $(WEB_BUILD) -j$(JOBS) $(QUIET_BUILD)
	@echo "the page is in $(WEB_PAGE)/ (serve that folder; make serve shows it on http://localhost:8000/)"

# The page as one file that runs when opened from disk: dist/tramolundevisca.html.
web-single: web
	@set -o pipefail; $(WEB_ENV) env -u MAKEFLAGS -u MAKELEVEL cmake --build $(WEB_BUILD) --target web_single $(QUIET_BUILD)
	@mkdir -p dist && cp $(WEB_BUILD)/tramolundevisca.html dist/
	@echo "the single-file page is dist/tramolundevisca.html (open it in a browser)"

# The page on http://localhost:8000/ (localhost counts as secure, which the
# sound's AudioWorklet needs).
serve: web
	@node programs/page/serve.mjs $(WEB_PAGE) 8000

# The page in headless Chromium: every frame hash against native tramotool,
# then the real-time run with sound.
web-test: web build
	bash .ci/web.sh $(BUILD) $(WEB_BUILD)

# The README's set-up on fresh Debian 12 and 13 systems made with debootstrap
# (kept in /var/cache/tramolundevisca-distros): one line per release. Root only.
test-distros:
	bash .ci/distros.sh $(DISTROS)

# Release files in dist/: the three Debian packages of this machine's release,
# the programs as a .tar.gz that runs from any folder, the page as a .zip and
# SHA256SUMS (packaging/dist.sh). dist-debs: the packages and the archive alone.
DIST_BUILD ?= build-dist
DIST_PACKAGES = dpkg-dev file help2man zip xz-utils
dist: deps web
	@$(MAKE) --no-print-directory deps PACKAGES="$(DIST_PACKAGES)"
	@bash packaging/dist.sh $(DIST_BUILD) $(WEB_PAGE)

dist-debs: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(DIST_PACKAGES)"
	@bash packaging/dist.sh $(DIST_BUILD) $(WEB_PAGE) --debs

# dist/tramolundevisca-VERSION-windows-x64.zip. The embedded data's sources
# come from the native build (its asset compilers are host programs), and
# so does README.txt's copy of the options.
windows-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(WINDOWS_PACKAGES)"
	@$(SUDO) bash cmake/windows/add-sources.sh

windows: deps windows-deps
	@$(CONFIGURE)
	@set -o pipefail; env -u MAKEFLAGS -u MAKELEVEL cmake --build $(BUILD) -j$(JOBS) \
	  --target demo_generated tramolundevisca tramotool $(QUIET_BUILD)
	@set -e; libs=$$(bash cmake/windows/build-libs.sh); \
	  cmake --no-warn-unused-cli -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/windows/toolchain.cmake \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_WINDOWS_LIBS=$$libs -DDEMO_NATIVE_BUILD=$(abspath $(BUILD)) >/dev/null; \
	  set -o pipefail; env -u MAKEFLAGS -u MAKELEVEL cmake --build $(WINDOWS_BUILD) -j$(JOBS) \
	    --target tramolundevisca tramotool $(QUIET_BUILD); \
	  bash cmake/windows/zip.sh $(WINDOWS_BUILD) $$libs $(BUILD) dist

windows-test-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(WINDOWS_PACKAGES) $(WINDOWS_TEST_PACKAGES)"

clean:
	rm -rf $(BUILD) $(WEB_BUILD) $(WINDOWS_BUILD) $(DIST_BUILD)
