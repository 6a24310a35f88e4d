# Top-level entry points. `make run` and `make test` work on a fresh Debian machine: they
# install what the build needs first.
SHELL := /bin/bash
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
DEMO ?= data/Configs/Demo.ini
RENDER_OUT ?= /tmp/vantorel-demo.png
PREFIX ?= /usr/local
DESTDIR ?=

PACKAGES := cmake ninja-build g++ clang pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  libpng-dev libjpeg-dev libgif-dev libcurl4-openssl-dev libfreetype-dev libfontconfig-dev \
  libharfbuzz-dev zlib1g-dev qt6-base-dev libxcb1-dev libxcb-shm0-dev libx11-dev libclang-rt-14-dev \
  fonts-dejavu-core fonts-liberation2 tzdata unicode-cldr-core \
  xvfb xdotool imagemagick x11-utils xcompmgr openbox x11-xserver-utils x11-apps libxcb-shape0-dev \
  trayer dpkg-dev file duktape-dev \
  python3 perl ruby php-cli openssl libsystemd-dev dbus-daemon \
  sway swaybg grim libwayland-dev libwayland-bin wayland-protocols qt6-wayland libxkbcommon-dev
# Installed without what they recommend: KWin would bring a whole desktop with it.
LEAN_PACKAGES := kwin-wayland

.PHONY: all deps build asan test run bench fuzz clean format install package

all: build

# Installs those of the packages $(1) that are missing, with apt-get options $(2).
define install-missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $(2) $$missing >/dev/null; \
	fi
endef

deps:
	$(call install-missing,$(PACKAGES),)
	$(call install-missing,$(LEAN_PACKAGES),--no-install-recommends)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTOREL_SANITIZE=ON -DVANTOREL_BENCH=OFF

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test: build asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] && $(BUILD)/vantorel --has-desktop >/dev/null 2>&1; then \
	  exec $(BUILD)/vantorel --dir data i=Default c=$(notdir $(DEMO)); \
	else \
	  $(BUILD)/vantorel --check $(DEMO); \
	  $(BUILD)/vantorel --render $(DEMO) --dir data --frames 2 --out $(RENDER_OUT) && echo "No display: rendered $(DEMO) to $(RENDER_OUT)"; \
	fi

bench: build
	@for b in $(BUILD)/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVANTOREL_DESKTOP=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The program, its data (share/vantorel), the desktop entry and the icons under PREFIX; DESTDIR
# stages them elsewhere (for packagers).
install: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target vantorel
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip
	@if [ -z "$(DESTDIR)" ]; then \
	  command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$(PREFIX)/share/icons/hicolor" || true; \
	  command -v update-desktop-database >/dev/null && update-desktop-database -q "$(PREFIX)/share/applications" || true; \
	fi

# A Debian package (build/vantorel_<version>_<arch>.deb) whose dependencies dpkg-shlibdeps finds.
package: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target vantorel
	cd $(BUILD) && cpack -G DEB

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'fuzz/*.cpp')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
