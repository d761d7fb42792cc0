# Two commands do everything on a fresh Debian 12 machine:
#   make demo   set up, build, make a self-extractor from a sample and run it under Wine
#   make test   set up, build, and run every test tier
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup build test demo bench clean

all: build

setup:
	@bash tools/setup-debian.sh

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

test: setup
	@bash tools/test.sh

demo: setup
	@bash tools/demo.sh

bench: setup build
	@bash bench/run.sh

clean:
	rm -rf $(BUILD)
