// The debugger windows. Everything pictured is drawn by DebugViews' plain functions into pixel
// buffers and handed to SDL textures here; this file only arranges windows and reacts to clicks.
#include "sdl/debug_ui.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/debug_views.h"
#include "machine/machine.h"

namespace DebugUi {

namespace {

// Draws a separate SDL window with its own Dear ImGui context for inspecting and steering the
// emulated machine: video memory, processor, layers, memory, chip registers and sound. open
// creates the window, renderer and context, and close tears them down and resets the single
// file-scope State `ui`. handle_event feeds only this window's events into that context. draw runs
// one ImGui frame per call, taking fresh snapshots from Machine and passing pictures built by
// DebugViews to streaming textures. Between frames, everything the windows remember lives in `ui`,
// so there is one debugger window at a time.
constexpr int WINDOW_W = 1400, WINDOW_H = 800;        // what the layout below is drawn for
constexpr int SCREEN_MARGIN = 48;                     // left free for the window manager's frame and panels
constexpr int MIN_WINDOW_W = 640, MIN_WINDOW_H = 400; // below this the windows get too cramped to read
constexpr int DISASM_BEFORE = 8, DISASM_LINES = 32;   // instructions shown before PC, in all
// Every instruction is taken as two bytes long. The disassembly listing steps by this amount, and
// step over's return address is derived from it.
constexpr int INSTRUCTION_BYTES = 2;
constexpr int HEX_COLUMNS = 16;
// Marks "no address" in temporary_break, cursor and found, so the all-ones address can never be a
// breakpoint target, cursor or search hit.
constexpr uint32_t NO_ADDR = 0xFFFFFFFF;
const ImVec4 CHANGED_COLOUR{1.0f, 0.35f, 0.35f, 1.0f};
const ImVec4 FOUND_COLOUR{0.4f, 1.0f, 0.4f, 1.0f};
const ImVec4 PC_COLOUR{1.0f, 1.0f, 0.3f, 1.0f};
const ImVec4 BREAK_COLOUR{1.0f, 0.3f, 0.3f, 1.0f};

// A picture on its way to the screen: the pixels and the texture that shows them.
struct Texture {
    // width and height record the size the texture was created at, so upload can tell when the
    // picture has changed size.
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    // The ARGB pixels this texture shows. upload copies them with a row pitch of width * 4 bytes.
    DebugViews::Picture picture;
};

// Everything the windows remember between frames. close resets it by assigning State{}, so a new
// field needs its starting value here.
struct State {
    SDL_Window* window = nullptr;
    // For example, a window fitted to 1120 x 640 gives 0.8 for both, so place shrinks every window
    // and position by a fifth.
    float layout_x = 1.0f, layout_y = 1.0f; // the window's size over the one the layout is drawn for
    SDL_Renderer* renderer = nullptr;
    ImGuiContext* context = nullptr;
    uint32_t window_id = 0;

    // Video memory view: one picture at a time (0 tiles ... 4 objects), so only its cost is paid.
    int video_view = 0;
    // One texture per video view. Only the view on screen re-uploads each frame; the others keep
    // their last texture until close.
    Texture tiles, map, bitmap, palette, objects;
    bool tiles_8bpp = false;
    // tile_bank and bitmap_bank are only used in 4 bpp modes. The zoom slider keeps zoom within 1
    // to 4.
    int tile_bank = 0, bitmap_bank = 0, zoom = 2, map_layer = 0;
    // This is an index into the Machine::objects() list of the current frame. objects_tab resets
    // it to -1 each time it runs.
    int hovered_object = -1;
    // Reset at the start of each draw and set only while an object row is hovered.
    // highlighted_object hands it out.
    std::optional<Outline> outline;

    // Processor view.
    bool self_attached = false;         // we attached the debugger (and hold no GDB client's place)
    uint32_t temporary_break = NO_ADDR; // step over or run to the cursor: removed once hit
    uint32_t cursor = NO_ADDR;          // the selected disassembly line
    // Breakpoints set here, at the addresses as clicked: the machine keeps them at the bus
    // address a mirror stands for, which is not the address the disassembly shows.
    std::vector<uint32_t> marks;

    // Memory view.
    int region = 0;
    // Compared byte by byte with the region to colour changes. It is cleared when the region
    // changes, so nothing shows red until a new snapshot exists.
    std::vector<uint8_t> previous; // the region as the last frame left it
    // Starts at -1 so the first frame always takes a snapshot.
    int64_t previous_frame = -1;
    // Holds the typed search text: up to 31 characters plus the terminator.
    char search[32] = "";
    // This is the bus address of the last hit. The next search starts one byte after it.
    uint32_t found = NO_ADDR;
    // Index into the region's bytes of the byte being edited, or -1 when no editor is open.
    int edit_offset = -1;
    // Room for two hex digits and the terminator, which limits an edit to one byte.
    char edit_text[4] = "";
};

State ui;

// ---- Textures --------------------------------------------------------------------------------

void upload(Texture& t) {
    // The streaming texture is recreated only when none exists or the picture's size differs from
    // the size it was made at. Otherwise the existing texture is reused and the whole picture is
    // copied in each call.
    const DebugViews::Picture& p = t.picture;
    if (!t.texture || t.width != p.width || t.height != p.height) {
        if (t.texture)
            SDL_DestroyTexture(t.texture);
        t.texture =
            SDL_CreateTexture(ui.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, p.width, p.height);
        t.width = p.width;
        t.height = p.height;
    }
    // If creation failed, texture stays null. The copy is then skipped, and image() later returns
    // -1s, so the view shows nothing.
    if (t.texture)
        SDL_UpdateTexture(t.texture, nullptr, p.pixels.data(), p.width * 4);
}

// Frees the texture and clears width, height and picture, so the next upload creates a new
// texture.
void drop(Texture& t) {
    if (t.texture)
        SDL_DestroyTexture(t.texture);
    t = Texture{};
}

// Shows the texture at `zoom`; the picture pixel under the mouse, or -1s.
ImVec2 image(const Texture& t, float zoom) {
    // Callers test at.x >= 0. Both "no texture" and "not hovered" come back as (-1, -1).
    if (!t.texture)
        return {-1, -1};
    // The origin must be read before Image, because Image moves the cursor past the picture.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Image(t.texture, ImVec2(t.width * zoom, t.height * zoom));
    if (!ImGui::IsItemHovered())
        return {-1, -1};
    const ImVec2 m = ImGui::GetIO().MousePos;
    // Screen offset over zoom gives the picture pixel. For example, the mouse 37 px right of the
    // origin at zoom 2 gives 18.5, which callers truncate to 18.
    return {(m.x - origin.x) / zoom, (m.y - origin.y) / zoom};
}

// ---- Video memory ----------------------------------------------------------------------------

void tiles_tab(const Machine::VideoMemories& mem, const std::vector<uint32_t>& colours) {
    // The palette bank slider appears only in 4 bpp. tile_bank keeps its value while 8 bpp is
    // ticked.
    ImGui::Checkbox("8 bits per pixel", &ui.tiles_8bpp);
    if (!ui.tiles_8bpp) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(120);
        ImGui::SliderInt("palette bank", &ui.tile_bank, 0, 15);
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    ImGui::SliderInt("zoom", &ui.zoom, 1, 4);
    // The sheet is rebuilt from the current tile VRAM every frame and then coloured with this
    // frame's palette, so edits show at once.
    DebugViews::IndexPicture idx;
    DebugViews::tile_sheet(mem.tile_vram, ui.tiles_8bpp, ui.tile_bank, idx);
    DebugViews::colourise(idx, colours, ui.tiles.picture);
    upload(ui.tiles);
    ImGui::BeginChild("sheet", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    const ImVec2 at = image(ui.tiles, static_cast<float>(ui.zoom));
    if (at.x >= 0) {
        // tile_sheet_address turns a picture pixel into a byte offset in tile VRAM. Dividing that
        // offset by the cell size gives the cell number.
        const uint32_t offset =
            DebugViews::tile_sheet_address(ui.tiles_8bpp, static_cast<int>(at.x), static_cast<int>(at.y));
        const int cell_bytes = ui.tiles_8bpp ? DebugViews::CELL_BYTES_8BPP : DebugViews::CELL_BYTES_4BPP;
        // The bus address is the same fixed base plus offset that the backgrounds tooltip uses.
        ImGui::SetTooltip("cell %u at %08X (tile VRAM +%04X)", offset / cell_bytes, 0x04040000 + offset, offset);
    }
    ImGui::EndChild();
}

void backgrounds_tab(const Machine::VideoMemories& mem, const Machine::VideoRegs& regs,
                     const std::vector<uint32_t>& colours) {
    // The radio buttons keep map_layer at 0 or 1, which is the index into regs.bg.
    ImGui::RadioButton("BG0", &ui.map_layer, 0);
    ImGui::SameLine();
    ImGui::RadioButton("BG1", &ui.map_layer, 1);
    const Machine::BackgroundRegs& bg = regs.bg[ui.map_layer];
    ImGui::Text("%s  map %d x %d tiles of %d px at +%04X  scroll (%d, %d)  %s  palette select %04X",
                bg.enabled ? "on" : "off", bg.map_width, bg.map_height, bg.tile_size, bg.map_offset, bg.scroll_x,
                bg.scroll_y, bg.eight_bpp ? "8 bpp" : "4 bpp", bg.palette_select);
    ImGui::Text("cells: 8 bpp at +%04X, 4 bpp at +%04X (TILEBASE %d)%s", regs.cell_offset, regs.nibble_offset,
                regs.tilebase, regs.shared_map ? ", one map for both" : "");
    // background_map gets no picture side longer than this, so a larger map comes back scaled
    // down.
    constexpr int MAX_SIDE = 1024;
    DebugViews::IndexPicture idx;
    DebugViews::background_map(mem, regs, ui.map_layer, idx, MAX_SIDE);
    DebugViews::colourise(idx, colours, ui.map.picture);
    // Map pixels per picture pixel. For example, 128 tiles of 16 px make a 2048 px map; drawn 1024
    // wide, that gives 2. std::max keeps it at least 1 and guards against an empty picture.
    const int scale = std::max(1, bg.map_width * bg.tile_size / std::max(1, idx.width));
    // The visible area is outlined into the coloured pixels before upload, wrapping around the
    // map's edges. scale converts map coordinates to picture coordinates.
    DebugViews::outline_wrapped(ui.map.picture, DebugViews::visible_window(regs, ui.map_layer), scale);
    upload(ui.map);
    ImGui::BeginChild("map", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    const ImVec2 at = image(ui.map, 1.0f);
    if (at.x >= 0) {
        // A picture pixel goes back to map pixels and then to tiles. For example, pixel 300 at
        // scale 2 with 16 px tiles gives tile 37.
        const int tx = static_cast<int>(at.x) * scale / bg.tile_size,
                  ty = static_cast<int>(at.y) * scale / bg.tile_size;
        // Map entries are two bytes each, row by row, map_width to a row. For example, tile (3, 2)
        // in a 64-wide map at +1000 is at 1000 + 2 * 131 = 1106 hex.
        const uint32_t a = bg.map_offset + 2 * static_cast<uint32_t>(ty * bg.map_width + tx);
        // The high byte comes first.
        const uint16_t e = static_cast<uint16_t>(mem.tile_vram[a] << 8 | mem.tile_vram[a + 1]);
        // The entry splits as follows: bits 0-10 give the cell, bit 11 the screen, bits 12-13 the
        // palette, bit 14 h-flip and bit 15 v-flip.
        ImGui::SetTooltip("tile (%d, %d): entry %04X at %08X\ncell %d%s%s, palette %d, screen %c", tx, ty, e,
                          0x04040000 + a, e & 0x7FF, (e & 0x4000) ? ", h-flip" : "", (e & 0x8000) ? ", v-flip" : "",
                          (e >> 12) & 3, (e & 0x800) ? 'B' : 'A');
    }
    ImGui::EndChild();
}

void bitmap_tab(const Machine::VideoMemories& mem, const Machine::VideoRegs& regs,
                const std::vector<uint32_t>& colours) {
    // Only formats 0, 1 and 4 have names; any other value is shown as "none".
    ImGui::Text("format %u (%s)", regs.bm_format,
                regs.bm_format == 0   ? "8 bpp, two 256 x 256 pages"
                : regs.bm_format == 1 ? "8 bpp, 256 x 512"
                : regs.bm_format == 4 ? "4 bpp, 512 x 512"
                                      : "none");
    // Only the 4 bpp format (4) takes a palette bank.
    if (regs.bm_format == 4) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(120);
        ImGui::SliderInt("palette bank", &ui.bitmap_bank, 0, 15);
    }
    if (ImGui::BeginTable("bm", 8, ImGuiTableFlags_Borders | ImGuiTableFlags_SizingFixedFit)) {
        for (const char* h : {"layer", "on", "screens", "scroll", "screen at", "size", "clip left", "hold"})
            ImGui::TableSetupColumn(h);
        ImGui::TableHeadersRow();
        for (int n = 0; n < 4; n++) {
            const Machine::BitmapLayerRegs& l = regs.bm[n];
            ImGui::TableNextRow();
            ImGui::TableNextColumn(), ImGui::Text("BM%d", n);
            ImGui::TableNextColumn(), ImGui::Text("%s", l.enabled ? "yes" : "no");
            ImGui::TableNextColumn(),
                ImGui::Text("%s%s", (l.route & Machine::ROUTE_A) ? "A" : "", (l.route & Machine::ROUTE_B) ? "B" : "");
            ImGui::TableNextColumn(), ImGui::Text("%d, %d", l.scroll_x, l.scroll_y);
            ImGui::TableNextColumn(), ImGui::Text("%d, %d", l.screen_x, l.screen_y);
            // Width and height are held one less than shown. For example, a stored 255 shows as
            // 256.
            ImGui::TableNextColumn(), ImGui::Text("%d x %d", l.clip_width + 1, l.height + 1);
            ImGui::TableNextColumn(), ImGui::Text("%d", l.clip_left);
            // The format string is chosen at run time. "off" simply ignores the threshold
            // argument.
            ImGui::TableNextColumn(), ImGui::Text(l.hold ? "below %02X" : "off", l.hold_threshold);
        }
        ImGui::EndTable();
    }
    DebugViews::IndexPicture idx;
    DebugViews::bitmap_store(mem, regs, ui.bitmap_bank, idx);
    DebugViews::colourise(idx, colours, ui.bitmap.picture);
    // Only enabled layers get their window outlined on the store picture.
    for (int n = 0; n < 4; n++)
        if (regs.bm[n].enabled)
            DebugViews::outline_wrapped(ui.bitmap.picture, DebugViews::bitmap_window(regs, n));
    upload(ui.bitmap);
    ImGui::BeginChild("store", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    const ImVec2 at = image(ui.bitmap, 1.0f);
    if (at.x >= 0)
        ImGui::SetTooltip("(%d, %d)", static_cast<int>(at.x), static_cast<int>(at.y));
    ImGui::EndChild();
}

void palette_tab(const Machine::VideoMemories& mem) {
    // Each colour is a 20 px square, 16 to a row.
    constexpr int SWATCH = 20;
    DebugViews::palette_swatches(mem.palette, SWATCH, ui.palette.picture);
    upload(ui.palette);
    const ImVec2 at = image(ui.palette, 1.0f);
    if (at.x >= 0) {
        // The mouse position becomes row * 16 + column. For example, (45, 65) gives row 3, column
        // 2, which is colour 50.
        const int i = static_cast<int>(at.y) / SWATCH * 16 + static_cast<int>(at.x) / SWATCH;
        // Two bytes per colour, high byte first.
        const uint16_t c = static_cast<uint16_t>(mem.palette[2 * i] << 8 | mem.palette[2 * i + 1]);
        // Red is bits 10-14, green bits 5-9 and blue bits 0-4, each from 0 to 31.
        ImGui::SetTooltip("colour %d (%02X): %04X  red %d green %d blue %d", i, i, c, (c >> 10) & 31, (c >> 5) & 31,
                          c & 31);
    }
}

void objects_tab(const Machine::VideoMemories& mem, const Machine::VideoRegs& regs,
                 const std::vector<uint32_t>& colours) {
    // One copy per frame. The atlas, the table rows and hovered_object all index this same list,
    // so their indices agree.
    const std::vector<Machine::ObjectInfo> objects = Machine::objects();
    ImGui::Text(
        "group split at %d, %s; group 0: %s bank %d palette select %04X; group 1: %s bank %d palette select %04X",
        regs.obj_split, regs.obj_eight_bpp ? "8 bpp" : "4 bpp", regs.obj[0].enabled ? "on" : "off", regs.obj[0].bank,
        regs.obj[0].palette_select, regs.obj[1].enabled ? "on" : "off", regs.obj[1].bank, regs.obj[1].palette_select);
    DebugViews::IndexPicture idx;
    // Object k gets the slot at column k % OBJECT_ATLAS_COLUMNS and row k / OBJECT_ATLAS_COLUMNS,
    // each slot OBJECT_SLOT px square. u and v below rely on that layout.
    DebugViews::object_atlas(mem, regs, objects, idx);
    DebugViews::colourise(idx, colours, ui.objects.picture);
    upload(ui.objects);
    // Cleared first so the outline follows only a row hovered in this frame.
    ui.hovered_object = -1;
    // A fixed row height lets ImGuiListClipper skip rows it never lays out. It must equal the
    // height given to TableNextRow and the Selectable.
    constexpr float ROW = 34.0f;
    if (ImGui::BeginTable("objects", 10,
                          ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit)) {
        // Keeps the header row in place while the table scrolls.
        ImGui::TableSetupScrollFreeze(0, 1);
        for (const char* h : {"#", "picture", "x", "y", "size", "tile", "flip", "group", "palette", "entry"})
            ImGui::TableSetupColumn(h);
        ImGui::TableHeadersRow();
        ImGuiListClipper clip;
        // Only rows the clipper submits are drawn, so only a visible row can set hovered_object.
        clip.Begin(static_cast<int>(objects.size()), ROW);
        while (clip.Step()) {
            for (int k = clip.DisplayStart; k < clip.DisplayEnd; k++) {
                const Machine::ObjectInfo& o = objects[static_cast<size_t>(k)];
                ImGui::TableNextRow(ImGuiTableRowFlags_None, ROW);
                ImGui::TableNextColumn();
                char label[12];
                // The number label gives each row's Selectable its own ID.
                std::snprintf(label, sizeof label, "%d", k);
                // SpanAllColumns makes hovering anywhere on the row count as hovering that object.
                ImGui::Selectable(label, false, ImGuiSelectableFlags_SpanAllColumns, ImVec2(0, ROW));
                if (ImGui::IsItemHovered())
                    ui.hovered_object = k;
                ImGui::TableNextColumn();
                // u and v are the slot's top-left corner as fractions of the atlas size.
                const float u =
                    static_cast<float>(k % DebugViews::OBJECT_ATLAS_COLUMNS * DebugViews::OBJECT_SLOT) / idx.width;
                const float v =
                    static_cast<float>(k / DebugViews::OBJECT_ATLAS_COLUMNS * DebugViews::OBJECT_SLOT) / idx.height;
                // The second corner adds the object's own size, so only its pixels are shown at
                // 1:1 rather than the whole slot.
                ImGui::Image(
                    ui.objects.texture, ImVec2(static_cast<float>(o.width), static_cast<float>(o.height)), ImVec2(u, v),
                    ImVec2(u + static_cast<float>(o.width) / idx.width, v + static_cast<float>(o.height) / idx.height));
                ImGui::TableNextColumn(), ImGui::Text("%d", o.x);
                ImGui::TableNextColumn(), ImGui::Text("%d", o.y);
                ImGui::TableNextColumn(), ImGui::Text("%dx%d", o.width, o.height);
                ImGui::TableNextColumn(), ImGui::Text("%d", o.tile);
                ImGui::TableNextColumn(), ImGui::Text("%s%s", o.hflip ? "H" : "", o.vflip ? "V" : "");
                ImGui::TableNextColumn(), ImGui::Text("%d", o.group);
                ImGui::TableNextColumn(), ImGui::Text("%d", o.palette);
                ImGui::TableNextColumn(), ImGui::Text("%08X", o.entry);
            }
        }
        ImGui::EndTable();
    }
    if (ui.hovered_object >= 0) {
        const Machine::ObjectInfo& o = objects[static_cast<size_t>(ui.hovered_object)];
        // When fewer lines are visible than FRAME_HEIGHT, the picture is centred vertically. For
        // example, 16 fewer lines move objects down by 8.
        const int top =
            regs.visible_lines == Machine::FRAME_HEIGHT ? 0 : (Machine::FRAME_HEIGHT - regs.visible_lines) / 2;
        // Held in frame coordinates and handed out by highlighted_object.
        ui.outline = Outline{o.x, o.y + top, o.width, o.height};
    }
}

void video_window() {
    // Begin returns false when the window is collapsed, and End must still be called to match it.
    if (!ImGui::Begin("Video memory")) {
        ImGui::End();
        return;
    }
    // The snapshots are taken once per frame and shared by whichever tab is selected. Only that
    // tab builds a picture.
    const Machine::VideoMemories mem = Machine::video_memories();
    const Machine::VideoRegs regs = Machine::video_regs();
    const std::vector<uint32_t> colours = DebugViews::palette_colours(mem.palette);
    static constexpr const char* VIEWS[] = {"Tiles", "Backgrounds", "Bitmap", "Palette", "Objects"};
    for (int i = 0; i < static_cast<int>(std::size(VIEWS)); i++) {
        if (i)
            ImGui::SameLine();
        ImGui::RadioButton(VIEWS[i], &ui.video_view, i);
    }
    ImGui::Separator();
    switch (ui.video_view) {
    case 0: tiles_tab(mem, colours); break;
    case 1: backgrounds_tab(mem, regs, colours); break;
    case 2: bitmap_tab(mem, regs, colours); break;
    case 3: palette_tab(mem); break;
    // default catches 4 and any larger value.
    default: objects_tab(mem, regs, colours); break;
    }
    ImGui::End();
}

// ---- Layers ----------------------------------------------------------------------------------

void layers_window() {
    // Same Begin/End pairing as the other windows: End is called even when Begin returns false.
    if (!ImGui::Begin("Layers")) {
        ImGui::End();
        return;
    }
    ImGui::TextWrapped(
        "Shown in the game picture (the machine runs the same either way; no state or save file keeps this).");
    static constexpr const char* NAMES[Machine::LAYER_COUNT] = {"Bitmap 0",       "Bitmap 1",      "Bitmap 2",
                                                                "Bitmap 3",       "Background 0",  "Background 1",
                                                                "Object group 0", "Object group 1"};
    for (int l = 0; l < Machine::LAYER_COUNT; l++) {
        // The state is read every frame so changes made elsewhere show here. It is written only
        // when the box is clicked. NAMES[l] labels the layer whose enum value is l.
        bool shown = Machine::layer_shown(static_cast<Machine::Layer>(l));
        if (ImGui::Checkbox(NAMES[l], &shown))
            Machine::set_layer_shown(static_cast<Machine::Layer>(l), shown);
    }
    ImGui::End();
}

// ---- Processor -------------------------------------------------------------------------------

bool gdb_owns() { return Machine::debug_attached() && !ui.self_attached; }

// Attaches only when nobody is attached, and then records that this window did it. If a GDB client
// attached first, self_attached stays false, gdb_owns is true and the processor window only
// watches.
void attach() {
    if (!Machine::debug_attached()) {
        Machine::debug_attach();
        ui.self_attached = true;
    }
}

uint16_t peek16(uint32_t addr) {
    // Both bytes start at 0, so a byte that peek8 leaves unwritten reads as 0. The result puts the
    // first byte high.
    uint8_t hi = 0, lo = 0;
    Machine::peek8(addr, hi);
    Machine::peek8(addr + 1, lo);
    return static_cast<uint16_t>(hi << 8 | lo);
}

// BSR, BSRF and JSR return to the instruction after their delay slot.
bool is_call(uint16_t op) { return (op & 0xF000) == 0xB000 || (op & 0xF0FF) == 0x0003 || (op & 0xF0FF) == 0x400B; }

// A temporary breakpoint is added only where neither the machine nor marks already has one.
// Running to an existing breakpoint therefore never removes it when hit.
void run_to(uint32_t addr) {
    attach();
    const std::vector<uint32_t> bps = Machine::breakpoints();
    if (std::find(bps.begin(), bps.end(), addr) == bps.end() &&
        std::find(ui.marks.begin(), ui.marks.end(), addr) == ui.marks.end()) {
        Machine::add_breakpoint(addr);
        ui.temporary_break = addr;
    }
    Machine::resume();
}

void toggle_breakpoint(uint32_t addr) {
    // Recorded before attach, since attaching stops the machine.
    const bool was_running = !Machine::debug_attached() || !Machine::stopped();
    attach();
    // marks, not the machine's list, decides between removing and adding. Clicking an address set
    // by someone else therefore adds rather than clears.
    const auto mark = std::find(ui.marks.begin(), ui.marks.end(), addr);
    if (mark != ui.marks.end()) {
        Machine::remove_breakpoint(addr);
        ui.marks.erase(mark);
    } else {
        Machine::add_breakpoint(addr);
        ui.marks.push_back(addr);
    }
    if (was_running && Machine::stopped())
        Machine::resume(); // attaching stops the machine; a breakpoint set while it ran lets it run on
}

void processor_window() {
    // A temporary breakpoint goes once the machine has stopped, wherever that was.
    if (ui.temporary_break != NO_ADDR && Machine::stopped()) {
        Machine::remove_breakpoint(ui.temporary_break);
        ui.temporary_break = NO_ADDR;
    }
    if (!ImGui::Begin("Processor")) {
        ImGui::End();
        return;
    }
    // While a GDB client owns the debugger, the buttons are hidden and address clicks are ignored.
    const bool read_only = gdb_owns();
    // The machine counts as stopped only while a debugger is attached.
    const bool stopped = Machine::debug_attached() && Machine::stopped();
    // The listing is centred on the current pc each frame, so it follows execution.
    const uint32_t pc = Machine::reg(Machine::Reg::PC);
    if (read_only) {
        ImGui::TextColored(BREAK_COLOUR, "A GDB client is attached: this window only watches.");
    } else {
        if (stopped) {
            if (ImGui::Button("Run"))
                Machine::resume();
        } else if (ImGui::Button("Pause")) {
            attach();
            // Attaching may already stop the machine; the request covers the case where it was
            // already attached and running.
            Machine::request_stop();
        }
        ImGui::SameLine();
        if (ImGui::Button("Step")) {
            attach();
            // resume(true) runs a single instruction.
            Machine::resume(true);
        }
        ImGui::SameLine();
        if (ImGui::Button("Step over")) {
            attach();
            // For a call, the return point is after the delay slot: pc + 4. For example, a BSR at
            // 1000 hex runs to 1004. Anything else is stepped once.
            if (is_call(peek16(pc)))
                run_to(pc + 2 * INSTRUCTION_BYTES);
            else
                Machine::resume(true);
        }
        ImGui::SameLine();
        // Run to cursor stays disabled until an instruction line has been clicked.
        ImGui::BeginDisabled(ui.cursor == NO_ADDR);
        if (ImGui::Button("Run to cursor"))
            run_to(ui.cursor);
        ImGui::EndDisabled();
    }
    // Indexed by the stop_reason enum value, so the names follow the enum's order.
    static constexpr const char* REASONS[] = {"running", "attached", "breakpoint", "step", "interrupted", "watchpoint"};
    ImGui::Text("%s", stopped ? REASONS[static_cast<int>(Machine::stop_reason())] : "running");
    if (stopped && Machine::stop_reason() == Machine::StopReason::Watch)
        ImGui::SameLine(), ImGui::Text("at %08X", Machine::watch_hit_addr());

    // Four columns, filled row by row in register order.
    if (ImGui::BeginTable("regs", 4, ImGuiTableFlags_SizingFixedFit)) {
        for (int r = 0; r < static_cast<int>(Machine::Reg::COUNT); r++) {
            ImGui::TableNextColumn();
            ImGui::Text("%-4s %08X", Machine::reg_name(static_cast<Machine::Reg>(r)),
                        Machine::reg(static_cast<Machine::Reg>(r)));
        }
        ImGui::EndTable();
    }
    const uint32_t sr = Machine::reg(Machine::Reg::SR);
    ImGui::Text("SR: T=%u S=%u Q=%u M=%u I=%u", sr & 1, (sr >> 1) & 1, (sr >> 8) & 1, (sr >> 9) & 1, (sr >> 4) & 0xF);
    ImGui::Separator();
    ImGui::TextDisabled("click the address to set or clear a breakpoint, the instruction to pick the cursor");

    std::vector<uint32_t> bps = Machine::breakpoints();
    if (bps.empty())
        ui.marks.clear(); // a debugger detached and took every breakpoint with it
    if (!bps.empty()) {
        std::string list = "breakpoints:";
        for (uint32_t b : bps) {
            char one[12];
            std::snprintf(one, sizeof one, " %08X", b);
            list += one;
        }
        ImGui::TextWrapped("%s", list.c_str());
    }
    // marks are merged in only to draw stars. A breakpoint the machine keeps at a mirror's bus
    // address still shows at the address that was clicked.
    bps.insert(bps.end(), ui.marks.begin(), ui.marks.end());
    ImGui::BeginChild("disasm");
    // Unsigned arithmetic. For example, pc 6000100 hex starts the listing at 60000F0. A pc below
    // 16 wraps around to the top of the address space.
    const uint32_t first = pc - DISASM_BEFORE * INSTRUCTION_BYTES;
    for (int i = 0; i < DISASM_LINES; i++) {
        const uint32_t a = first + static_cast<uint32_t>(i) * INSTRUCTION_BYTES;
        const bool is_bp = std::find(bps.begin(), bps.end(), a) != bps.end();
        // The address as ID keeps each line's two Selectables distinct from other lines'.
        ImGui::PushID(static_cast<int>(a));
        char addr[16];
        std::snprintf(addr, sizeof addr, "%s%08X", is_bp ? "* " : "  ", a);
        // Breakpoint colour wins over the pc colour when both apply.
        ImGui::PushStyleColor(ImGuiCol_Text, is_bp     ? BREAK_COLOUR
                                             : a == pc ? PC_COLOUR
                                                       : ImGui::GetStyleColorVec4(ImGuiCol_Text));
        // The fixed 90 px width keeps the instruction column aligned.
        if (ImGui::Selectable(addr, false, ImGuiSelectableFlags_None, ImVec2(90, 0)) && !read_only)
            toggle_breakpoint(a);
        ImGui::SameLine();
        const std::string text = std::string(a == pc ? "> " : "  ") + Machine::disassemble(a);
        char line[96];
        // snprintf cuts off any line longer than the buffer.
        std::snprintf(line, sizeof line, "%04X  %s", peek16(a), text.c_str());
        // The cursor stays set even after its line scrolls out of the listing.
        if (ImGui::Selectable(line, ui.cursor == a))
            ui.cursor = a;
        ImGui::PopStyleColor();
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::End();
}

// ---- Memory ----------------------------------------------------------------------------------

// Parses "1F", "0x1F", "1234" (hex) into a value and its width in bytes from its digits.
bool parse_hex(const char* text, uint32_t& value, int& bytes) {
    // A 0x or 0X prefix is stripped before the digits are checked.
    std::string s(text);
    if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0)
        s = s.substr(2);
    // At most eight digits, so the value fits 32 bits. Empty text or any non-hex character fails,
    // leaving value and bytes untouched.
    if (s.empty() || s.size() > 8 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    value = static_cast<uint32_t>(std::stoul(s, nullptr, 16));
    // One or two digits give 1 byte, three or four give 2, and five to eight give 4. For example,
    // "123" searches as the two bytes 01 23.
    bytes = s.size() <= 2 ? 1 : s.size() <= 4 ? 2 : 4;
    return true;
}

void memory_window() {
    if (!ImGui::Begin("Memory")) {
        ImGui::End();
        return;
    }
    const std::vector<Machine::MemoryRegion> regions = Machine::memory_regions();
    // With no regions, the window stays empty.
    if (regions.empty()) {
        ImGui::End();
        return;
    }
    // Clamped because the region list can shrink between frames.
    ui.region = std::clamp(ui.region, 0, static_cast<int>(regions.size()) - 1);
    ImGui::SetNextItemWidth(160);
    if (ImGui::BeginCombo("region", regions[static_cast<size_t>(ui.region)].name)) {
        for (int i = 0; i < static_cast<int>(regions.size()); i++)
            if (ImGui::Selectable(regions[static_cast<size_t>(i)].name, i == ui.region)) {
                ui.region = i;
                // Switching regions drops the snapshot and the hit, so neither carries over to the
                // new region.
                ui.previous.clear();
                ui.found = NO_ADDR;
            }
        ImGui::EndCombo();
    }
    const Machine::MemoryRegion& r = regions[static_cast<size_t>(ui.region)];
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    const bool search_now =
        ImGui::InputText("find (hex)", ui.search, sizeof ui.search, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    if (ImGui::Button("Find next") || search_now) {
        uint32_t value;
        int width;
        if (parse_hex(ui.search, value, width)) {
            // Continues one byte after the last hit. For example, a hit at region start + 10 hex
            // resumes at offset 11.
            const size_t start = ui.found == NO_ADDR ? 0 : ui.found - r.addr + 1;
            // Reset first, so a failed search clears the mark and the next search starts from the
            // region's start.
            ui.found = NO_ADDR;
            // Compares width bytes read high byte first. For example, "1234" matches the bytes 12
            // 34. The loop ends where width bytes no longer fit.
            for (size_t i = start; i + width <= r.bytes.size(); i++) {
                uint32_t v = 0;
                for (int b = 0; b < width; b++)
                    v = v << 8 | r.bytes[i + static_cast<size_t>(b)];
                if (v == value) {
                    ui.found = r.addr + static_cast<uint32_t>(i);
                    break;
                }
            }
        }
    }
    ImGui::SameLine();
    // When nothing is found, the empty format ignores the address argument.
    ImGui::Text(ui.found == NO_ADDR ? "" : "found at %08X", ui.found);
    ImGui::TextDisabled("%s: %zu bytes at %08X%s; red: changed since the last frame", r.name, r.bytes.size(), r.addr,
                        r.writable ? ", click a byte to edit" : ", read only");

    // The snapshot moves on once per emulated frame, so a change stays red for one frame.
    const bool new_frame = Machine::frame_number() != ui.previous_frame;
    // Bytes are compared only when the snapshot matches the region's size, so a fresh or cleared
    // snapshot marks nothing.
    const bool compare = ui.previous.size() == r.bytes.size();

    ImGui::BeginChild("hex", ImVec2(0, 0), false, ImGuiWindowFlags_NoMove);
    ImGuiListClipper clip;
    const bool jump = ui.found != NO_ADDR && ImGui::IsItemDeactivated();
    // Row count rounds up. For example, 100 bytes make 7 rows of 16.
    clip.Begin(static_cast<int>((r.bytes.size() + HEX_COLUMNS - 1) / HEX_COLUMNS));
    if (ui.found != NO_ADDR && (search_now || jump))
        ImGui::SetScrollY(static_cast<float>((ui.found - r.addr) / HEX_COLUMNS) *
                          ImGui::GetTextLineHeightWithSpacing());
    while (clip.Step()) {
        for (int row = clip.DisplayStart; row < clip.DisplayEnd; row++) {
            const size_t base = static_cast<size_t>(row) * HEX_COLUMNS;
            ImGui::Text("%08X ", r.addr + static_cast<uint32_t>(base));
            for (size_t c = 0; c < HEX_COLUMNS && base + c < r.bytes.size(); c++) {
                const size_t i = base + c;
                // Every fourth byte gets a wider gap, grouping the row in fours.
                ImGui::SameLine(0, c % 4 == 0 ? 8.0f : 4.0f);
                // The editor takes the byte's place in the row. Focus is requested each frame so
                // typing goes straight into it.
                if (static_cast<int>(i) == ui.edit_offset) {
                    ImGui::SetNextItemWidth(24);
                    ImGui::SetKeyboardFocusHere();
                    if (ImGui::InputText("##edit", ui.edit_text, sizeof ui.edit_text,
                                         ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_EnterReturnsTrue)) {
                        uint32_t v;
                        int w;
                        // Enter closes the editor whether or not the text parses. Only a parsed
                        // value is written, as one byte.
                        if (parse_hex(ui.edit_text, v, w))
                            Machine::poke8(r.addr + static_cast<uint32_t>(i), static_cast<uint8_t>(v));
                        ui.edit_offset = -1;
                    } else if (ImGui::IsItemDeactivated()) {
                        // Clicking away closes the editor without writing.
                        ui.edit_offset = -1;
                    }
                    // Skips drawing the plain byte this editor stands in for.
                    continue;
                }
                // A changed byte is shown in the changed colour even inside a search hit.
                const bool changed = compare && ui.previous[i] != r.bytes[i];
                // Marks the bytes of the current hit. For example, searching 1234 colours the
                // bytes at found and found + 1.
                const bool found = ui.found != NO_ADDR && r.addr + i >= ui.found && r.addr + i < ui.found + 4 &&
                                   r.addr + i - ui.found < std::strlen(ui.search) / 2;
                if (changed || found)
                    ImGui::PushStyleColor(ImGuiCol_Text, changed ? CHANGED_COLOUR : FOUND_COLOUR);
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X", r.bytes[i]);
                // The index as ID, because many cells carry the same hex label.
                ImGui::PushID(static_cast<int>(i));
                const bool clicked =
                    ImGui::Selectable(hex, false, ImGuiSelectableFlags_None, ImGui::CalcTextSize("00"));
                ImGui::PopID();
                if (changed || found)
                    ImGui::PopStyleColor();
                // A click opens the editor only in a writable region, prefilled with the current
                // value.
                if (clicked && r.writable) {
                    ui.edit_offset = static_cast<int>(i);
                    std::snprintf(ui.edit_text, sizeof ui.edit_text, "%02X", r.bytes[i]);
                }
            }
        }
    }
    ImGui::EndChild();
    // The snapshot is taken after drawing, so this frame was compared with the previous frame's
    // bytes.
    if (new_frame) {
        ui.previous.assign(r.bytes.begin(), r.bytes.end());
        ui.previous_frame = Machine::frame_number();
    }
    ImGui::End();
}

// ---- Chip registers --------------------------------------------------------------------------

void registers_window() {
    // Same Begin/End pairing as the other windows: End is called even when Begin returns false.
    if (!ImGui::Begin("Chip registers")) {
        ImGui::End();
        return;
    }
    const Machine::VideoRegs v = Machine::video_regs();
    if (ImGui::CollapsingHeader("Video chip", ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::Text("lines %d, VCOUNT %d, DISPMODE %d, COLORPRIO order %X, screen A %s, B %s%s%s", v.visible_lines,
                    v.vcount, v.dispmode, v.layer_order, v.a_enable ? "on" : "off", v.b_enable ? "on" : "off",
                    v.b_backdrop_only ? " (backdrop only)" : "", v.subtract ? ", subtract" : "");
        ImGui::Text("backdrop A %04X, B %04X; bitmap format %d; TILEBASE %d; map shared %s", v.backdrop[0],
                    v.backdrop[1], v.bm_format, v.tilebase, v.shared_map ? "yes" : "no");
        for (int n = 0; n < 2; n++)
            ImGui::Text("BG%d %s %s map %dx%d tiles %d px at +%04X scroll (%d, %d) palsel %04X", n,
                        v.bg[n].enabled ? "on " : "off", v.bg[n].eight_bpp ? "8bpp" : "4bpp", v.bg[n].map_width,
                        v.bg[n].map_height, v.bg[n].tile_size, v.bg[n].map_offset, v.bg[n].scroll_x, v.bg[n].scroll_y,
                        v.bg[n].palette_select);
        for (int g = 0; g < 2; g++)
            ImGui::Text("OBJ%d %s screens %s%s bank %d palsel %04X", g, v.obj[g].enabled ? "on " : "off",
                        (v.obj[g].route & Machine::ROUTE_A) ? "A" : "", (v.obj[g].route & Machine::ROUTE_B) ? "B" : "",
                        v.obj[g].bank, v.obj[g].palette_select);
    }
    const Machine::PeripheralRegs p = Machine::peripheral_regs();
    if (ImGui::CollapsingHeader("Interrupt controller", ImGuiTreeNodeFlags_DefaultOpen) &&
        ImGui::BeginTable("intc", 4, ImGuiTableFlags_Borders | ImGuiTableFlags_SizingFixedFit)) {
        for (const char* h : {"source", "level", "asserted", "vector"})
            ImGui::TableSetupColumn(h);
        ImGui::TableHeadersRow();
        for (const Machine::InterruptSourceInfo& s : p.interrupts) {
            ImGui::TableNextColumn(), ImGui::Text("%s", s.name);
            ImGui::TableNextColumn(), ImGui::Text("%d", s.priority);
            ImGui::TableNextColumn(), ImGui::Text("%s", s.asserted ? "yes" : "");
            ImGui::TableNextColumn(), ImGui::Text("%d", s.vector);
        }
        ImGui::EndTable();
    }
    // The names for src_mode and dst_mode values 0, 1 and 2: fixed, incrementing and decrementing.
    static constexpr const char* MODES[] = {"fixed", "+", "-"};
    if (ImGui::CollapsingHeader("DMA", ImGuiTreeNodeFlags_DefaultOpen)) {
        // Only bit 0 of DMAOR decides the on/off shown.
        ImGui::Text("DMAOR %04X (%s)", p.dmaor, (p.dmaor & 1) ? "on" : "off");
        for (int c = 0; c < 4; c++) {
            const Machine::DmaChannelInfo& d = p.dma[c];
            ImGui::Text("ch%d %08X%s -> %08X%s count %u CHCR %04X line %d %s%s%s%s", c, d.source, MODES[d.src_mode],
                        d.destination, MODES[d.dst_mode], d.count, d.chcr, d.resource,
                        d.sixteen_bit ? "16-bit" : "8-bit", d.enable ? " enabled" : "", d.transfer_end ? " ended" : "",
                        d.irq_enable ? " irq" : "");
        }
    }
    if (ImGui::CollapsingHeader("Timers", ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::Text("start bits %02X", p.timer_master_enable);
        for (int t = 0; t < 5; t++) {
            const Machine::TimerChannelInfo& c = p.timers[t];
            // The divider is 1 << (clock & 3). For example, clock 2 shows /4.
            ImGui::Text("ITU%d %s clock/%d clear %d count %04X A %04X B %04X enable %02X flags %02X", t,
                        c.running ? "run " : "stop", 1 << (c.clock & 3), c.clear_mode, c.counter, c.general_a,
                        c.general_b, c.intr_enable, c.intr_flag);
        }
    }
    if (ImGui::CollapsingHeader("Serial ports", ImGuiTreeNodeFlags_DefaultOpen)) {
        for (int s = 0; s < 2; s++) {
            const Machine::SerialPortInfo& c = p.serial[s];
            // "sending" is checked before tx_empty, so a port that is sending never shows empty or
            // full.
            ImGui::Text("SCI%d SMR %02X SCR %02X BRR %02X clock %d%s%s%s %s, data %02X", s, c.smr, c.scr, c.brr,
                        c.clock, c.sync_mode ? " sync" : "", c.tx_enable ? " tx-on" : "", c.rx_enable ? " rx-on" : "",
                        c.sending    ? "sending"
                        : c.tx_empty ? "empty"
                                     : "full",
                        c.data);
        }
    }
    ImGui::End();
}

// ---- Sound -----------------------------------------------------------------------------------

void sound_window() {
    // Same Begin/End pairing as the other windows: End is called even when Begin returns false.
    if (!ImGui::Begin("Sound")) {
        ImGui::End();
        return;
    }
    const std::vector<Machine::VoiceInfo> voices = Machine::voices();
    // An empty voice list is the only case that shows the message; the table needs at least one
    // voice.
    if (voices.empty())
        ImGui::TextDisabled("no sound firmware: the synthesiser is off");
    else if (ImGui::BeginTable("voices", 7, ImGuiTableFlags_Borders | ImGuiTableFlags_SizingFixedFit)) {
        for (const char* h : {"voice", "ch", "key", "prog", "envelope", "level", "meter"})
            ImGui::TableSetupColumn(h);
        ImGui::TableHeadersRow();
        for (size_t i = 0; i < voices.size(); i++) {
            const Machine::VoiceInfo& v = voices[i];
            // Silent voices are greyed. The same condition pushes and pops the colour, keeping the
            // style stack balanced.
            if (!v.sounding)
                ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
            // A star marks a voice whose gate is set.
            ImGui::TableNextColumn(), ImGui::Text("%zu%s", i, v.gate ? " *" : "");
            ImGui::TableNextColumn(), ImGui::Text("%d", v.channel);
            ImGui::TableNextColumn(), ImGui::Text("%d", v.key);
            // A negative program shows "-".
            ImGui::TableNextColumn(), ImGui::Text(v.program >= 0 ? "%d" : "-", v.program);
            // 16 and above is the release phase, and the low four bits give the segment. For
            // example, 18 shows "rel 2".
            ImGui::TableNextColumn(),
                ImGui::Text("%s %d", v.envelope_segment >= 16 ? "rel" : "seg", v.envelope_segment & 15);
            ImGui::TableNextColumn(), ImGui::Text("%04X", v.level);
            // level as a fraction of FFFF hex. For example, 8000 hex fills about half the bar.
            ImGui::TableNextColumn(), ImGui::ProgressBar(static_cast<float>(v.level) / 0xFFFF, ImVec2(80, 0), "");
            if (!v.sounding)
                ImGui::PopStyleColor();
        }
        ImGui::EndTable();
    }
    ImGui::Separator();
    ImGui::Text("Last MIDI messages (newest last)");
    for (const Machine::MidiMessage& m : Machine::midi_history()) {
        static constexpr const char* KINDS[] = {"note off", "note on",  "key pressure", "control",
                                                "program",  "pressure", "bend",         "system"};
        // Bits 4-6 of the status byte pick the kind and the low four bits the channel. For
        // example, 93 hex is a note on, channel 3.
        const int kind = (m.status >> 4) & 7;
        // length counts the data bytes after the status byte.
        if (m.length == 2)
            ImGui::Text("%02X %02X %02X  %s ch %d", m.status, m.data[0], m.data[1], KINDS[kind], m.status & 15);
        else if (m.length == 1)
            ImGui::Text("%02X %02X     %s ch %d", m.status, m.data[0], KINDS[kind], m.status & 15);
        else
            ImGui::Text("%02X        %s", m.status, KINDS[kind]);
    }
    ImGui::End();
}

// Places the next window where the layout puts it, scaled to the window's size.
void place(float x, float y, float w, float h) {
    // FirstUseEver applies the layout only on a window's first appearance, so later moves and
    // resizes stick. For example, at layout_x 0.8, x 580 becomes 464.
    ImGui::SetNextWindowPos(ImVec2(x * ui.layout_x, y * ui.layout_y), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(w * ui.layout_x, h * ui.layout_y), ImGuiCond_FirstUseEver);
}

} // namespace

// Each side is the wanted size capped at the usable size less the margin, then raised to the
// minimum. For example, wanted 1400, usable 1280 and margin 48 give 1232. Usable 600 gives 552, so
// the minimum 640 wins, even though it exceeds the screen.
Size fit(Size wanted, Size usable, int margin, Size minimum) {
    return {std::max(minimum.w, std::min(wanted.w, usable.w - margin)),
            std::max(minimum.h, std::min(wanted.h, usable.h - margin))};
}

bool open(SDL_Window* beside) {
    // A second open leaves the existing window alone and reports success.
    if (ui.window)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "Debugger windows: %s\n", SDL_GetError());
        return false;
    }
    // Opens on the display of the window it should sit beside. A negative (failed) display index
    // falls back to display 0.
    const int display = beside ? std::max(0, SDL_GetWindowDisplayIndex(beside)) : 0;
    // Defaults to the wanted size plus the margin, so if the query fails, fit returns the wanted
    // size.
    SDL_Rect usable{0, 0, WINDOW_W + SCREEN_MARGIN, WINDOW_H + SCREEN_MARGIN};
    SDL_GetDisplayUsableBounds(display, &usable);
    const Size size = fit({WINDOW_W, WINDOW_H}, {usable.w, usable.h}, SCREEN_MARGIN, {MIN_WINDOW_W, MIN_WINDOW_H});
    ui.window = SDL_CreateWindow("Tavo debugger", SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                 SDL_WINDOWPOS_CENTERED_DISPLAY(display), size.w, size.h, SDL_WINDOW_RESIZABLE);
    ui.renderer = ui.window ? SDL_CreateRenderer(ui.window, -1, 0) : nullptr;
    if (!ui.renderer) {
        std::fprintf(stderr, "Debugger windows: %s\n", SDL_GetError());
        // close frees whatever was created before the failure.
        close();
        return false;
    }
    // The game's window waits for the display; a second wait here would halve the frame rate.
    SDL_RenderSetVSync(ui.renderer, 0);
    ui.window_id = SDL_GetWindowID(ui.window);
    // Records how much the fitted window differs from the layout's size, for place.
    ui.layout_x = float(size.w) / WINDOW_W;
    ui.layout_y = float(size.h) / WINDOW_H;
    IMGUI_CHECKVERSION();
    // CreateContext keeps another window's context current (the --gui window has one): the
    // backends below must set up this one.
    ui.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(ui.context);
    ImGui::GetIO().IniFilename = nullptr; // the layout is not worth a file in the working directory
    ImGui::StyleColorsDark();
    // The backends are set up only after this context is made current, as the comment above
    // requires.
    ImGui_ImplSDL2_InitForSDLRenderer(ui.window);
    ImGui_ImplSDLRenderer_Init(ui.renderer);
    return true;
}

void close() {
    if (ui.context) {
        // Another window's context may be current, and the backends shut down whatever context is
        // current.
        ImGui::SetCurrentContext(ui.context);
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(ui.context);
    }
    // The textures are dropped before the renderer they were created with is destroyed.
    for (Texture* t : {&ui.tiles, &ui.map, &ui.bitmap, &ui.palette, &ui.objects})
        drop(*t);
    if (ui.renderer)
        SDL_DestroyRenderer(ui.renderer);
    if (ui.window) {
        SDL_DestroyWindow(ui.window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Detaches only when this window attached the debugger and the machine is powered, leaving a
    // GDB client's session alone.
    if (ui.self_attached && Machine::powered()) {
        Machine::debug_detach(); // drops our breakpoints and lets the game run on
    }
    // Clears every field, including marks and the memory snapshot, so the next open starts fresh.
    ui = State{};
}

// open's result is discarded. The void cast gives both branches of the conditional the same type.
void toggle() { is_open() ? close() : void(open()); }

bool is_open() { return ui.window != nullptr; }

// Returns true when the debugger window consumed the event.
bool handle_event(const SDL_Event& ev) {
    if (!ui.window)
        return false;
    // Only these event types carry a window ID. Any other type is left for the caller.
    uint32_t id = 0;
    switch (ev.type) {
    case SDL_WINDOWEVENT: id = ev.window.windowID; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: id = ev.key.windowID; break;
    case SDL_TEXTINPUT: id = ev.text.windowID; break;
    case SDL_MOUSEMOTION: id = ev.motion.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: id = ev.button.windowID; break;
    case SDL_MOUSEWHEEL: id = ev.wheel.windowID; break;
    default: return false;
    }
    // Events for other windows are passed on untouched.
    if (id != ui.window_id)
        return false;
    // Closing this window closes only the debugger.
    if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE) {
        close();
        return true;
    }
    // This context must be current before the backend sees the event.
    ImGui::SetCurrentContext(ui.context);
    ImGui_ImplSDL2_ProcessEvent(&ev);
    // Keys go on to the player's hot keys and pad (F10 closes the windows from either window)
    // unless a text field of the debugger is taking them.
    if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP)
        return ImGui::GetIO().WantCaptureKeyboard;
    // Mouse, text and window events for this window are always consumed.
    return true;
}

// Does nothing while closed. Each call builds and presents exactly one ImGui frame.
void draw() {
    if (!ui.window)
        return;
    ImGui::SetCurrentContext(ui.context);
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    // Reset every frame, so the outline lasts only while an object row stays hovered.
    ui.outline.reset();
    // While the machine is off, the frame is just the cleared background, and no window queries
    // Machine.
    if (Machine::powered()) {
        place(10, 10, 560, 560);
        video_window();
        place(580, 10, 420, 470);
        processor_window();
        place(1010, 10, 380, 210);
        layers_window();
        place(580, 490, 420, 300);
        memory_window();
        place(10, 580, 560, 210);
        registers_window();
        place(1010, 230, 380, 560);
        sound_window();
    }
    ImGui::Render();
    // A dark grey background behind the windows.
    SDL_SetRenderDrawColor(ui.renderer, 30, 30, 30, 255);
    SDL_RenderClear(ui.renderer);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(ui.renderer);
}

// Returns the outline from the latest draw. It is empty when no object row is hovered, and after
// close, since close resets ui.
std::optional<Outline> highlighted_object() { return ui.outline; }

} // namespace DebugUi
