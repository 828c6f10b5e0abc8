# make run   installs what is missing, builds, and plays the demo
# make test  installs what is missing, builds, and runs every test
# make bench builds and runs the benchmarks
BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES = cmake g++ make pkg-config libsdl2-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev \
           xvfb xdotool x11-apps imagemagick sox libopenmpt-dev openmpt123 libxmp-dev xmp clang libclang-rt-14-dev \
           libavcodec-dev libavformat-dev libavutil-dev ffmpeg
WEB_BUILD ?= build-web
# The web page: Debian's emscripten (its emcc needs acorn from NODE_PATH) and,
# for its tests, headless Chromium.
WEB_PACKAGES = emscripten node-acorn nodejs chromium
WEB_ENV = NODE_PATH=/usr/share/nodejs
SUDO = $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: run test bench deps build test-modules clean web web-deps serve web-test

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

web-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(WEB_PACKAGES)"

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

run: build
	./$(BUILD)/tramolundevisca

# Real modules the player comparison plays (Debian's heroes-sound-tracks, GPL
# music used only as test input): fetched once into the build folder.
test-modules: deps
	@sh tests/xmgen/fetch_heroes.sh $(BUILD)/heroes-sound-tracks || \
	  { $(SUDO) apt-get update -qq && sh tests/xmgen/fetch_heroes.sh $(BUILD)/heroes-sound-tracks; }

test: build test-modules
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

bench: build test-modules
	@for b in $(BUILD)/bench_*; do echo "== $$b"; $$b; done

# build-web/: index.html, its scripts, tramolundevisca.js and .wasm. The
# embedded data's sources come from the native build (its asset compilers are
# host programs), made first when missing.
web: deps web-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j$(JOBS) --target demo_generated
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DDEMO_NATIVE_BUILD=$(abspath $(BUILD)) >/dev/null
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j$(JOBS)

# The page on http://localhost:8000/ (localhost counts as secure, which the
# sound's AudioWorklet needs).
serve: web
	node platform/web/serve.mjs $(WEB_BUILD) 8000

# The page in headless Chromium: every frame hash against native tramotool,
# then the real-time run with sound.
web-test: web build
	bash .ci/web.sh $(BUILD) $(WEB_BUILD)

clean:
	rm -rf $(BUILD) $(WEB_BUILD)
