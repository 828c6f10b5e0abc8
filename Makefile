# make run   installs what is missing, builds, and plays the demo
# make test  installs what is missing, builds, and runs every test
# make bench builds and runs the benchmarks
BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES = cmake g++ make pkg-config libsdl2-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev \
           xvfb xdotool x11-apps imagemagick sox libopenmpt-dev openmpt123 libxmp-dev clang libclang-rt-14-dev
SUDO = $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: run test bench deps build test-modules clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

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

bench: build
	@for b in $(BUILD)/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD)
