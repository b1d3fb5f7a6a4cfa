# The browser player: the machine (src/base, src/devices, src/machine) and the glue in src/web
# compiled with emscripten into WebAssembly, and the page around it, as a static site in
# $(BUILD)/web. Called by the top Makefile's `web` target, which builds the demo images first:
#     make -f src/web/web.mk BUILD=build
# No SDL, zstd or libpng here: the page draws on a canvas, plays through WebAudio, and its
# states are uncompressed (a form the desktop player loads too).

BUILD ?= build
SITE := $(BUILD)/web
OBJ := $(BUILD)/web-obj
VERSION := $(shell awk '/^project/ {print $$3}' CMakeLists.txt)

# Debian's emscripten runs its optimiser on the machine's node, which finds Debian's acorn only
# through NODE_PATH.
export NODE_PATH := $(NODE_PATH):/usr/share/nodejs:/usr/lib/nodejs
EMXX ?= em++

SOURCES := $(sort $(shell find src/base src/devices src/machine src/web -name '*.cpp'))
OBJECTS := $(SOURCES:%.cpp=$(OBJ)/%.o)

# clang warns of every non-literal format string; the log passes its callers' literals on.
CXXFLAGS := -std=c++20 -O3 -Isrc -Wall -Wextra -Wno-format-security -DNDEBUG -DTAVO_VERSION=\"$(VERSION)\" $(WEB_CXXFLAGS)
# One module, loaded by a factory function (TavoCore) in the browser and in node; the memory
# grows for large cartridges. No file system: the machine opens no file.
OPEN := (
EXPORTS := _malloc,_free,$(shell sed -n 's/^EMSCRIPTEN_KEEPALIVE [^$(OPEN)]* \**\(tavo_[a-z_0-9]*\)[$(OPEN)].*/_\1/p' src/web/glue.cpp | paste -sd,)
LDFLAGS := -O3 -sMODULARIZE=1 -sEXPORT_NAME=TavoCore -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 \
	-sENVIRONMENT=web,node -sFILESYSTEM=0 -sEXPORTED_FUNCTIONS=$(EXPORTS) \
	-sEXPORTED_RUNTIME_METHODS=UTF8ToString $(WEB_LDFLAGS)

# The page, its scripts, the web app manifest and the icons (sw.js is written from the others).
PAGE := $(filter-out src/web/sw.js,$(wildcard src/web/*.html src/web/*.js src/web/*.css src/web/*.webmanifest)) \
	$(wildcard src/web/icons/*.png) src/web/icons/icon.svg
DEMO := $(SITE)/demo/demo.bin $(SITE)/demo/bios.bin $(SITE)/demo/sound.bin
# Every file of the site but the service worker: what it keeps for offline play.
SITE_FILES := $(SITE)/tavo_core.js $(SITE)/tavo_core.wasm $(PAGE:src/web/%=$(SITE)/%) $(DEMO)

.PHONY: site icons
site: $(SITE_FILES) $(SITE)/sw.js

# The service worker, versioned by a hash of every other file of the site (names and bytes) and
# given their list: a new build is a new worker, which replaces page and WebAssembly together.
$(SITE)/sw.js: src/web/sw.js $(SITE_FILES)
	cd $(SITE) && files="$(sort $(SITE_FILES:$(SITE)/%=%))" && \
		version=$$(sha256sum $$files | sha256sum | cut -c1-16) && \
		list=$$(printf "'%s', " $$files | sed 's/, $$//') && \
		sed -e "s|@VERSION@|$$version|" -e "s|@FILES@|$$list|" $(abspath src/web/sw.js) > sw.js.tmp && mv sw.js.tmp sw.js

# The icons are drawn in SVG and rasterised once with librsvg; the PNGs are committed, so the
# build needs no SVG renderer. Run after changing the drawings: make -f src/web/web.mk icons
icons:
	for s in 192 512; do \
		rsvg-convert -w $$s -h $$s src/web/icons/icon.svg -o src/web/icons/icon-$$s.png && \
		rsvg-convert -w $$s -h $$s src/web/icons/maskable.svg -o src/web/icons/maskable-$$s.png; \
	done

$(OBJ)/%.o: %.cpp
	@mkdir -p $(dir $@)
	$(EMXX) $(CXXFLAGS) -MMD -MP -c $< -o $@

$(SITE)/tavo_core.js: $(OBJECTS) src/web/web.mk
	@mkdir -p $(SITE)
	$(EMXX) $(LDFLAGS) $(OBJECTS) -o $@
$(SITE)/tavo_core.wasm: $(SITE)/tavo_core.js ;

$(SITE)/%: src/web/%
	@mkdir -p $(dir $@)
	cp $< $@

$(SITE)/demo/demo.bin: $(BUILD)/demo/demo.bin
$(SITE)/demo/bios.bin: $(BUILD)/demo/bios.bin
$(SITE)/demo/sound.bin: $(BUILD)/tools/soundfw/tavo_sound.bin
$(DEMO):
	@mkdir -p $(dir $@)
	cp $< $@

-include $(OBJECTS:.o=.d)
