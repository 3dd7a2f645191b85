# Set-up and everyday commands; every target installs what is missing first.
BUILD       := build
CHECK_BUILD := build-check
JOBS        := $(shell nproc)

.PHONY: all deps build test check bench demo gfx-preview clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The X11 clipboard and input tests run last, alone, on a private virtual display.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	scripts/run-x11-tests.sh $(BUILD)

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer; the
# small-block allocator hands each request to malloc there, so the sanitizers see every block.
check: deps
	cmake -S . -B $(CHECK_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPW_SANITIZE=ON
	cmake --build $(CHECK_BUILD) -j $(JOBS)
	ctest --test-dir $(CHECK_BUILD) --output-on-failure -j $(JOBS)
	scripts/run-x11-tests.sh $(CHECK_BUILD)

bench: build
	@set -e; for b in $(BUILD)/Bench/*Bench; do echo "== $$b"; $$b; done

demo: build
	@echo "Punchwright cannot be run in a host yet: the VST host wrapper is not built."
	@echo "The framework libraries and their tests are built in $(BUILD)/."

# Pictures of the built knob and button skins and the base font in the "Military" scheme.
GFX := $(BUILD)/embedded/Gfx
gfx-preview: build
	@mkdir -p $(BUILD)/gfx-preview
	$(BUILD)/Tools/pwgfxview imageset $(GFX)/Imagesets/knob.is $(GFX)/Palettes/Military.pal $(GFX)/Fonts/base.fnt 1.0 $(BUILD)/gfx-preview/knob.png
	$(BUILD)/Tools/pwgfxview imageset $(GFX)/Imagesets/button.is $(GFX)/Palettes/Military.pal $(GFX)/Fonts/base.fnt 1.0 $(BUILD)/gfx-preview/button.png
	$(BUILD)/Tools/pwgfxview font $(GFX)/Fonts/base.fnt $(GFX)/Palettes/Military.pal 1.0 $(BUILD)/gfx-preview/base.png
	@echo "Previews written to $(BUILD)/gfx-preview/: knob.png, button.png, base.png"

clean:
	rm -rf $(BUILD) $(CHECK_BUILD)
