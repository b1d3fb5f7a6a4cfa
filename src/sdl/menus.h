#pragma once
// The menu bar of the --gui window (File, Emulation, Video, Audio, Input, Tools, Help), each item
// with its hot key, and the Help windows. What an item asks for runs between frames.

namespace Gui {
struct App;
}

namespace Menus {

// Inside the ImGui frame: the menu bar. True while one of its menus is open.
bool draw(Gui::App& app);
// The Keys and About windows when open.
void draw_help(Gui::App& app);

} // namespace Menus
