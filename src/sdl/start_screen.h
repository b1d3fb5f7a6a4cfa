#pragma once
// What the --gui window shows without a game: open a cartridge, the recent games, the demo, the
// firmware's state, and where to drop a file.

namespace Gui {
struct App;
}

namespace StartScreen {

// Inside the ImGui frame, below the menu bar, filling the window.
void draw(Gui::App& app);

} // namespace StartScreen
