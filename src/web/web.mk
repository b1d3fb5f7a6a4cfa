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

PAGE := $(wildcard src/web/*.html src/web/*.js src/web/*.css)
DEMO := $(SITE)/demo/demo.bin $(SITE)/demo/bios.bin $(SITE)/demo/sound.bin

.PHONY: site
site: $(SITE)/tavo_core.js $(PAGE:src/web/%=$(SITE)/%) $(DEMO)

$(OBJ)/%.o: %.cpp
	@mkdir -p $(dir $@)
	$(EMXX) $(CXXFLAGS) -MMD -MP -c $< -o $@

$(SITE)/tavo_core.js: $(OBJECTS) src/web/web.mk
	@mkdir -p $(SITE)
	$(EMXX) $(LDFLAGS) $(OBJECTS) -o $@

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
