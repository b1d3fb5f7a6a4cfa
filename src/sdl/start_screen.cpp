/*
 * Draws the --gui start window with Dear ImGui on every frame: an open button, the demo, the
 * recent games and the firmware status. No button acts while drawing. later queues each action on
 * app.deferred, and every queued lambda captures app by reference.
 */
#include "sdl/start_screen.h"

#include <imgui.h>

#include <ctime>
#include <filesystem>
#include <system_error>

#include "sdl/gui.h"

namespace StartScreen {

namespace {

using Gui::App;

const ImVec4 FOUND_COLOUR{0.45f, 0.85f, 0.45f, 1.0f};
const ImVec4 MISSING_COLOUR{1.0f, 0.55f, 0.35f, 1.0f};

void later(App& app, std::function<void()> action) { app.deferred.push_back(std::move(action)); }

void firmware_line(App& app, const char* label, const std::string& path, Gui::Choosing choosing, bool needed) {
    // The ID keeps the two lines' identical Choose... buttons distinct.
    ImGui::PushID(label);
    ImGui::TextUnformatted(label);
    // The status starts ten font sizes in, so both lines' status words align.
    ImGui::SameLine(ImGui::GetFontSize() * 10);
    if (!path.empty())
        ImGui::TextColored(FOUND_COLOUR, "found");
    else
        ImGui::TextColored(MISSING_COLOUR, needed ? "missing: needed to play" : "missing: games run silently");
    // The hover test applies to the status text just drawn; a missing file has no path to show.
    if (ImGui::IsItemHovered() && !path.empty())
        ImGui::SetTooltip("%s", path.c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton("Choose..."))
        later(app, [&app, choosing] { Gui::choose_file(app, choosing); });
    ImGui::PopID();
}

void recent_list(App& app) {
    ImGui::TextUnformatted("Recent games");
    if (app.recent.entries.empty()) {
        ImGui::TextDisabled("  none yet");
        return;
    }
    ImGui::SameLine();
    // Running Clear in place would change app.recent.entries while the loop below walks them.
    if (ImGui::SmallButton("Clear"))
        later(app, [&app] { Gui::clear_recent(app); });
    // The box fits up to eight rows plus padding; a longer list scrolls inside it.
    const float rows = std::min<float>(app.recent.entries.size(), 8.0f);
    const float height = rows * ImGui::GetTextLineHeightWithSpacing() + 2 * ImGui::GetStyle().WindowPadding.y;
    // EndChild is called even when BeginChild returns false, as ImGui requires.
    if (!ImGui::BeginChild("recent", ImVec2(0, height), true, ImGuiWindowFlags_NavFlattened))
        return ImGui::EndChild();
    const int64_t now = std::time(nullptr);
    for (const RecentGames::Entry& e : app.recent.entries) {
        std::error_code ec;
        // Each entry is checked on disk every frame, and an error counts as missing. A missing
        // entry is greyed out, but AllowWhenDisabled still lets its tooltip show.
        const bool there = std::filesystem::is_regular_file(e.path, ec);
        const std::string name = std::filesystem::path(e.path).filename().string();
        // The full path is the ID, so games with the same file name in different folders stay
        // distinct.
        ImGui::PushID(e.path.c_str());
        if (!there)
            ImGui::BeginDisabled();
        if (ImGui::Selectable(name.c_str(), false, ImGuiSelectableFlags_AllowItemOverlap))
            later(app, [&app, path = e.path] { Gui::open_cartridge(app, path); });
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s%s", e.path.c_str(), there ? "" : "\n(missing)");
        // The age column starts at 60% of the remaining width.
        ImGui::SameLine(ImGui::GetContentRegionAvail().x * 0.6f);
        ImGui::TextDisabled("%s", there ? RecentGames::age(e.played_at, now).c_str() : "missing");
        if (!there)
            ImGui::EndDisabled();
        ImGui::PopID();
    }
    ImGui::EndChild();
}

} // namespace

void draw(App& app) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The window covers the main viewport's work area, which leaves out the menu bar.
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (!ImGui::Begin("Start", nullptr, flags))
        return ImGui::End();
    const float button_w = ImGui::GetContentRegionAvail().x;
    ImGui::TextUnformatted("Tavo, an emulator of the Casio Loopy");
    ImGui::Spacing();
    // The first button takes keyboard focus as the window appears.
    if (ImGui::IsWindowAppearing())
        ImGui::SetKeyboardFocusHere();
    if (ImGui::Button("Open cartridge...", ImVec2(button_w, 0)))
        later(app, [&app] { Gui::choose_file(app, Gui::Choosing::Cartridge); });
    if (app.demo) {
        if (ImGui::Button("Play the demo", ImVec2(button_w, 0)))
            later(app, [&app] { Gui::play_demo(app); });
    } else {
        ImGui::BeginDisabled();
        ImGui::Button("Play the demo (not installed)", ImVec2(button_w, 0));
        ImGui::EndDisabled();
    }
    ImGui::Spacing();
    recent_list(app);
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextUnformatted("Firmware");
    firmware_line(app, "Processor", Gui::processor_firmware(app), Gui::Choosing::ProcessorFirmware, true);
    firmware_line(app, "Sound", Gui::sound_firmware(app), Gui::Choosing::SoundFirmware, false);
    ImGui::Separator();
    ImGui::TextDisabled("Or drop a cartridge, firmware, state or movie file on this window.");
    ImGui::End();
}

} // namespace StartScreen
