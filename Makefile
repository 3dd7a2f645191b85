# Set-up and everyday commands; every target installs what is missing first.
BUILD       := build
CHECK_BUILD := build-check
JOBS        := $(shell nproc)

.PHONY: all deps build test test-large check bench demo clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The X11 clipboard tests run last, alone, on a private virtual display.
# Tests labelled "large" (transforms that need gigabytes and minutes) run in test-large only.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE large
	scripts/run-x11-tests.sh $(BUILD)

test-large: build
	ctest --test-dir $(BUILD) --output-on-failure -L large

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer; the
# small-block allocator hands each request to malloc there, so the sanitizers see every block.
check: deps
	cmake -S . -B $(CHECK_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPW_SANITIZE=ON
	cmake --build $(CHECK_BUILD) -j $(JOBS)
	ctest --test-dir $(CHECK_BUILD) --output-on-failure -j $(JOBS) -LE large
	scripts/run-x11-tests.sh $(CHECK_BUILD)

bench: build
	@set -e; for b in $(BUILD)/Bench/*Bench; do echo "== $$b"; $$b; done

demo: build
	@echo "Punchwright cannot be run in a host yet: the VST host wrapper is not built."
	@echo "The framework libraries and their tests are built in $(BUILD)/."

clean:
	rm -rf $(BUILD) $(CHECK_BUILD)
