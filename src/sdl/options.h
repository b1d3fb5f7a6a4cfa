#pragma once
// The command line: tavo [options] <game ROM> <BIOS> [sound BIOS], or tavo --gui [options] [game ROM [BIOS
// [sound BIOS]]]

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Options {

constexpr const char* USAGE = "Args: <game ROM> <BIOS> [sound BIOS]\n";

struct Settings {
    std::vector<std::string> images; // game ROM, BIOS, optional sound BIOS (extra ones ignored)
    bool headless = false;           // no window, no audio device, frames back to back
    bool gui = false;                // the window opens without a game; games are opened from it
    int64_t frames = -1;             // run this many frames then shut down; -1: until quit
    bool frame_image = true;         // write the frame image file at every vertical sync
    bool dump_video = false;         // write the video memory dump when the run ends
    bool debug_ui = false;           // open the debugger windows with the game's
    std::string wav_path;            // record the audio output here; empty: no recording
    uint32_t traces = 0;             // trace categories to print (Log::Category bits); 0: quiet
    std::string config_path;         // --config FILE; empty: the default config file
    std::string save_state_path;     // write a state here when the run ends; empty: none
    std::string load_state_path;     // load this state before the first frame; empty: none
    bool until_sram = false;         // run until the save RAM word at until_offset equals until_value
    uint32_t until_offset = 0;
    uint32_t until_value = 0;
    std::string trace_path;  // one line per executed instruction into this file; empty: off
    int gdb_port = -1;       // wait for a debugger on 127.0.0.1:gdb_port; -1: no debugger
    std::string record_path; // record an input movie of the run here; empty: none
    std::string play_path;   // replay this input movie; empty: none
    std::string script_path; // run this Lua script beside the game; empty: none
    bool script_io = false;  // the script gets io, os and package
};

// Parses the arguments. On --help, --version or a usage error it prints what it must and
// returns the exit status to end with; otherwise it fills `out` and returns nothing.
std::optional<int> parse(int argc, char** argv, Settings& out);

} // namespace Options
