# Two commands do everything on a fresh Debian 12 machine: `make run` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: all deps build run test test-fast test-asan bench package clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/ferrobay

# Every test, then the core tests again under AddressSanitizer and UBSan.
test: build
	scripts/run-tests $(BUILD)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DFERROBAY_SANITIZE=ON -DFERROBAY_BUILD_UI=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	scripts/run-tests $(ASAN_BUILD)

# Only the regular build's tests.
test-fast: build
	scripts/run-tests $(BUILD)

bench:
	scripts/install-deps --bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROBAY_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	bench/run-all $(BUILD)

# A Debian package of the regular build: `apt install ./build/ferrobay_*.deb` installs it with
# its run-time dependencies; Ferrobay then starts from the desktop menu or as `ferrobay`.
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
