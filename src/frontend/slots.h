#pragma once
// The window's state slots: Shift+F1..F9 save the machine to slots 1-9, F1..F9 load them back.
// Each save or load prints one line and hands back a short text for the window title.

#include <string>

namespace Slots {

// The slot's file: the save file's path with ".ss<n>" in place of ".sav" (the cartridge path with
// the extension of its file name replaced; a name without one gets ".ss<n>" appended).
std::string path(const std::string& cartridge_path, int slot);

// What the player is told: `ok` false when nothing changed.
struct Outcome {
    bool ok = false;
    std::string title; // a few words for the window title
};

// Writes the machine to the slot's file (through a temporary file, never half a state).
Outcome save(const std::string& cartridge_path, int slot);
// Loads the slot's file; an empty slot or a state the machine refuses changes nothing.
Outcome load(const std::string& cartridge_path, int slot);

} // namespace Slots
