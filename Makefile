# Set-up and everyday commands; every target installs what is missing first.
BUILD       := build
CHECK_BUILD := build-check
JOBS        := $(shell nproc)

.PHONY: all deps build test test-large check check-threads bench demo install uninstall gfx-preview ui-preview screenshots clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The X11 clipboard and input tests run last, alone, on a private virtual display.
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

# The threaded tests again under ThreadSanitizer: visualisation, the parameter interface,
# the kernels' allocation, the filter generator's threads, the host's audio thread against
# its other threads, and the lock-free stack and block pools beneath them all. The pools stay
# on here; Tests/Support/ThreadSanitizer.supp says what the sanitizer is told to pass over,
# and why. The X11 runs of these suites skip without the virtual display.
TSAN_BUILD    := build-tsan
THREAD_PROGS  := pw_tests_audio_viz pw_tests_other_interface pw_tests_audio_kernels pw_tests_audio_filterdesign \
                 pw_tests_host pw_tests_platform pw_tests_core
THREAD_TESTS  := ^(CAudioViz[A-Za-z]*|AudioInterfaceBase|CAudioInterfaceClient|ParamInterfaceTransport|CVizExchangeTest|[A-Za-z/]*HostThreadExchange|InterfaceInstance|ParamExchange|RegistryExchange|[A-Za-z/]*VizExchangeEndToEnd|QWELTKernels|CAudioFilterGen|VstRealTime|CLockFreeStack|CBlockPools)\.
check-threads: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPW_SANITIZE_THREADS=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(THREAD_PROGS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/Tests/Support/ThreadSanitizer.supp second_deadlock_stack=1" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -R '$(THREAD_TESTS)'

# Every benchmark program of Bench/, or one: make bench BENCH=ProductGraph (Bench/ProductGraphBench.cpp).
BENCHES := $(if $(BENCH),$(BENCH)Bench,$(notdir $(basename $(wildcard Bench/*Bench.cpp))))
bench: deps $(BUILD)/build.ninja
	@test -z "$(BENCH)" -o -f Bench/$(BENCH)Bench.cpp || { echo "bench: no benchmark '$(BENCH)': Bench/ holds $(patsubst %Bench,%,$(notdir $(basename $(wildcard Bench/*Bench.cpp))))" >&2; exit 1; }
	cmake --build $(BUILD) -j $(JOBS) --target $(BENCHES)
	@scripts/run-benchmarks.sh $(BUILD) $(BENCHES)

# A two-bar drum loop synthesised from a fixed seed, with room above its peaks, rendered through
# the plug-in with a factory preset by pwhost, the command-line host, which then compares the
# two files hit by hit. The preset raises the drums' attacks and lowers their ring, as the
# plug-in is meant to be used, and its output stays below full scale.
DEMO_PRESET := Ploppy Drums
# Beside the plug-in and pwhost, the demo builds the tools the README runs next (pwuiview,
# pwgfxview, pwblock, pwdoc), so that each of its command lines works after make demo alone:
# they share the plug-in's code, and add about 3% to the demo's build.
DEMO_PROGRAMS := Punchwright pwhost pwuiview pwgfxview pwblock pwdoc
.PHONY: demo-programs
demo-programs: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_PROGRAMS)
demo: demo-programs
	$(BUILD)/Tools/pwhost drums $(BUILD)/demo-in.wav
	$(BUILD)/Tools/pwhost render $(BUILD)/Punchwright.so $(BUILD)/demo-in.wav $(BUILD)/demo-out.wav --preset "$(DEMO_PRESET)"
	@echo "What \"$(DEMO_PRESET)\" did, measured from the two files:"
	@$(BUILD)/Tools/pwhost compare $(BUILD)/demo-in.wav $(BUILD)/demo-out.wav

# Copies the plug-in where Linux VST 2 hosts look: the first folder of $$LXVST_PATH, else of
# $$VST_PATH; else, run as root itself, $(PREFIX)/lib/vst alone, for every user; else, for the
# user who runs it (or ran sudo), ~/.vst with a link in ~/.lxvst (scripts/install-plugin.sh).
# A plug-in already built is installed as it is, so a user may install what root built.
# uninstall removes what install recorded it put there.
# PREFIX is passed on only when given on the command line, so that the script can refuse it
# where it would not apply (through sudo, as a user, or beside LXVST_PATH or VST_PATH). It
# reaches the script through the environment, never through the recipe's text, so that the
# shell takes any character of it (a quote, a line break) as it stands and the script's own
# checks answer it.
PREFIX := /usr/local
install uninstall: export PW_GIVEN_PREFIX = $(PREFIX)
PREFIX_OPTION = $(if $(filter command override,$(origin PREFIX)),--prefix "$$PW_GIVEN_PREFIX")
install:
	@test -f $(BUILD)/Punchwright.so || $(MAKE) --no-print-directory demo-programs
	@scripts/install-plugin.sh $(PREFIX_OPTION) $(BUILD)/Punchwright.so
uninstall:
	@scripts/install-plugin.sh --uninstall $(PREFIX_OPTION) $(BUILD)/Punchwright.so

# Pictures of the built knob and button skins and the base font in the "Military" scheme.
GFX := $(BUILD)/embedded/Gfx
gfx-preview: build
	@mkdir -p $(BUILD)/gfx-preview
	$(BUILD)/Tools/pwgfxview imageset $(GFX)/Imagesets/knob.is $(GFX)/Palettes/Military.pal $(GFX)/Fonts/base.fnt 1.0 $(BUILD)/gfx-preview/knob.png
	$(BUILD)/Tools/pwgfxview imageset $(GFX)/Imagesets/button.is $(GFX)/Palettes/Military.pal $(GFX)/Fonts/base.fnt 1.0 $(BUILD)/gfx-preview/button.png
	$(BUILD)/Tools/pwgfxview font $(GFX)/Fonts/base.fnt $(GFX)/Palettes/Military.pal 1.0 $(BUILD)/gfx-preview/base.png
	@echo "Previews written to $(BUILD)/gfx-preview/: knob.png, button.png, base.png"

# Pictures of every window of the editor that can be built, drawn headless by pwuiview in the
# "Military" scheme at three interface scales, each also with its views outlined (-areas)
# and with the meters flat (-flat-meters) and in density mode (-density-meters), after
# pwuiview has run the demo loop through the instance; and of the error-message window
# showing a failure; then the release notes and a popup list of the quick routing presets,
# opened as controls open them, and the global settings window with a slider hovered; then
# the standard button normal, hovered, pushed, active and disabled on the main window, at
# each scale in "Military" and at 1.0 in every scheme (buttons-*.png); and the transient
# gain's knob hovered, its scale labels shown (knob-hovered-*.png), the Mode knob hovered in
# the Precise and the Legacy algorithm's rows (mode-knob-hovered-*.png,
# mode-knob-hovered-legacy-*.png), and the transient gain's knob dragged with ALT held while
# two groups are active, its overlay of both groups' values shown (knob-alt-drag-*.png).
UI_SCALES := 0.8 1.0 1.25
# The error-message window shows this, as a failed preset load would.
UI_PREVIEW_ERROR := Unable to read the preset file 'Old School Drums.cpf': the file is damaged (block 'aprs', byte 212).
# The global settings window is drawn with the pointer on the "Drag Precision:" slider's
# knob (its place at scale 1.0, at the setting's default).
UI_PREVIEW_SLIDER_X := 240
UI_PREVIEW_SLIDER_Y := 238
# The host's third input feeds internal channel 3: the second group is active beside the
# first, and an ALT drag of a knob lists both in its overlay.
UI_PREVIEW_TWO_GROUPS := 1,2,3
ui-preview: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target pwuiview
	@mkdir -p $(BUILD)/ui-preview
	@windows=$$($(BUILD)/Tools/pwuiview windows); \
	  test -n "$$windows" || { echo "ui-preview: pwuiview lists no window" >&2; exit 1; }; \
	  for window in $$windows; do for scale in $(UI_SCALES); do \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/$$window-$$scale.png --window $$window --scale $$scale >/dev/null || exit 1; \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/$$window-$$scale-areas.png --window $$window --scale $$scale --areas >/dev/null || exit 1; \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/$$window-$$scale-flat-meters.png --window $$window --scale $$scale --setting ui-flat-meters=true >/dev/null || exit 1; \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/$$window-$$scale-density-meters.png --window $$window --scale $$scale --setting is-meter-density-mode=true >/dev/null || exit 1; \
	  done; done; \
	  for scale in $(UI_SCALES); do \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/buttons-$$scale.png --scale $$scale --sample-buttons >/dev/null || exit 1; \
	    knob=$$(awk "BEGIN { printf \"%d %d\", 98 * $$scale, 78 * $$scale }"); \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/knob-hovered-$$scale.png --scale $$scale --pointer $$knob \
	      --state main-window.knobs.row1.transgain.knob-base.knob-labels show >/dev/null || exit 1; \
	    mode=$$(awk "BEGIN { printf \"%d %d\", 262 * $$scale, 78 * $$scale }"); \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/mode-knob-hovered-$$scale.png --scale $$scale --pointer $$mode \
	      --state main-window.knobs.row1.procmode.knob-base.knob-labels show >/dev/null || exit 1; \
	    mode=$$(awk "BEGIN { printf \"%d %d\", 303 * $$scale, 78 * $$scale }"); \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/mode-knob-hovered-legacy-$$scale.png --scale $$scale \
	      --pointer $$mode Algorit=Legacy \
	      --state main-window.knobs.row1.procmode.knob-base.knob-labels show >/dev/null || exit 1; \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/knob-alt-drag-$$scale.png --scale $$scale \
	      --in-routing $(UI_PREVIEW_TWO_GROUPS) --alt-drag $$knob >/dev/null || exit 1; \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/error-message-$$scale.png --error "$(UI_PREVIEW_ERROR)" --scale $$scale >/dev/null || exit 1; \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/error-message-$$scale-areas.png --error "$(UI_PREVIEW_ERROR)" --scale $$scale --areas >/dev/null || exit 1; \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/whatsnew-$$scale.png --popup ui:win-whatsnew \
	      --scale $$scale >/dev/null || exit 1; \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/settings-$$scale.png --popup ui:win-settings \
	      --scale $$scale >/dev/null || exit 1; \
	    pointer=$$(awk "BEGIN { printf \"%d %d\", $(UI_PREVIEW_SLIDER_X) * $$scale, $(UI_PREVIEW_SLIDER_Y) * $$scale }"); \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/global-settings-$$scale.png --popup ui:win-global-settings \
	      --scale $$scale --pointer $$pointer >/dev/null || exit 1; \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/global-settings-$$scale-areas.png \
	      --popup ui:win-global-settings --scale $$scale --areas >/dev/null || exit 1; \
	    for window in routing chanlabels groupnames; do \
	      $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/$$window-$$scale.png --popup ui:win-$$window \
	        --scale $$scale >/dev/null || exit 1; \
	      $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/$$window-$$scale-areas.png --popup ui:win-$$window \
	        --scale $$scale --areas >/dev/null || exit 1; \
	    done; \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/label-copy-paste-$$scale.png --popup ui:label-copy-paste \
	      --scale $$scale >/dev/null || exit 1; \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/main-window-legacy-$$scale.png --scale $$scale \
	      Algorit=Legacy >/dev/null || exit 1; \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/preset-manager-$$scale.png --popup ui:win-preset-manager \
	      --scale $$scale >/dev/null || exit 1; \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/preset-manager-routing-$$scale.png \
	      --popup ui:win-preset-manager-routing --scale $$scale >/dev/null || exit 1; \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/routing-presets-popup-$$scale.png \
	      --popup ui:window-app-popup-list --popup-attr popup-text-source=ui.quick-routing-presets \
	      --popup-attr popup-dynamic-list-parent-id=-1 --popup-attr popup-inner-border=LR6 \
	      --popup-attr popup-text-alignment=left --popup-attr original-opener=ui.main-window \
	      --scale $$scale >/dev/null || exit 1; \
	  done; \
	  for palette in Military Default Red Blue Green; do \
	    $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/buttons-$$palette.png --palette $$palette --sample-buttons >/dev/null || exit 1; \
	    for window in routing chanlabels groupnames; do \
	      $(BUILD)/Tools/pwuiview draw $(BUILD)/ui-preview/$$window-$$palette.png --popup ui:win-$$window \
	        --palette $$palette >/dev/null || exit 1; \
	    done; \
	  done; \
	  scripts/ui-preview-windows.sh $(BUILD) "$(UI_SCALES)" || exit 1; \
	  echo "Previews written to $(BUILD)/ui-preview/:" $$(cd $(BUILD)/ui-preview && ls *.png); \
	  echo "Every window in every colour scheme and scale: $(BUILD)/ui-preview/windows/"

# The README's pictures, kept in Documents/Screenshots so that a fresh clone shows them, drawn
# again by this target whenever the editor's look changes (the main window and the
# information and settings window at 1.0, the knob and button skins, the base font), as
# ui-preview and gfx-preview draw them: scripts/screenshots.sh, which a test runs to hold
# the kept pictures to what the tools draw now.
screenshots: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target pwuiview pwgfxview
	scripts/screenshots.sh $(BUILD) Documents/Screenshots

clean:
	rm -rf $(BUILD) $(CHECK_BUILD) $(TSAN_BUILD)
