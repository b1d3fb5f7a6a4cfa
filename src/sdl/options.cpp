/*
 * Turns the command line into Options::Settings, or into an exit status when the run should stop.
 * parse reads the options with cxxopts and refuses repeated or malformed values by throwing
 * cxxopts exceptions. It catches those and prints the message with the usage text. It then checks
 * options that need a game ROM under --gui, and finally the named files through check_paths. A
 * returned 0 or 1 is the process's exit status; nullopt lets the run proceed.
 */
#include "sdl/options.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxopts.hpp>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "frontend/cartridge_files.h"
#include "machine/machine.h"
#include "sdl/config.h"

namespace Options {

namespace {

// The highest TCP port; --gdb accepts 0 through this value.
constexpr int64_t MAX_PORT = 65535;

// Every option that takes a value takes it as a string, so parse can check and convert it with its
// own messages.
cxxopts::Options make_parser() {
    cxxopts::Options parser("tavo", "Tavo, an emulator of the Casio Loopy");
    parser.custom_help("[options]");
    // The positional arguments are collected by the hidden "images" option, in order: game ROM,
    // BIOS, then an optional sound BIOS.
    parser.positional_help("<game ROM> <BIOS> [sound BIOS]");
    // clang-format off
    parser.add_options()
        ("gui", "Open the window without a game (or with the game ROM given): games, firmware and settings are "
                "chosen in the window; the firmware chosen there is kept for every later game")
        ("headless", "No window and no audio device; run frames as fast as the host allows")
        ("frames", "Run N frames, then shut down normally (the save file is written)", cxxopts::value<std::string>(), "N")
        ("no-frame-image", "Do not write the frame image file output_display.bmp")
        ("dump-video", "Write the video memories to emudump.bin when the run ends")
        ("debug-ui", "Open the debugger windows beside the game's (F10 opens and closes them)")
        ("wav", "Record the audio output to FILE (stereo WAV)", cxxopts::value<std::string>(), "FILE")
        ("config", "Read the settings from FILE instead of " + Config::default_path(), cxxopts::value<std::string>(), "FILE")
        ("v,verbose", "Print the trace lines of every category but trace (register writes, vertical sync, serial "
                      "bytes, unmapped accesses...)")
        ("log", "Print the trace lines of these comma-separated categories: " + Machine::log_category_names() +
                    " (trace: every instruction executed)", cxxopts::value<std::string>(), "CATEGORIES")
        ("save-state", "Write the machine's state to FILE when the run ends", cxxopts::value<std::string>(), "FILE")
        ("load-state", "Load the machine's state from FILE before the first frame", cxxopts::value<std::string>(), "FILE")
        ("until-sram", "Run until the 32-bit big-endian save RAM word at byte OFFSET equals VALUE (decimal or 0x hex), "
         "checked once a frame, then shut down normally; with --frames, exit 2 if the limit comes first",
         cxxopts::value<std::string>(), "OFFSET=VALUE")
        ("trace", "Write one line per executed instruction (address, word, disassembly, changed registers) to FILE",
         cxxopts::value<std::string>(), "FILE")
        ("gdb", "Wait for a GDB debugger on 127.0.0.1:PORT (this machine only, never other interfaces; 0 picks a "
         "free port)", cxxopts::value<std::string>(), "PORT")
        ("record", "Record an input movie of the run to FILE, from its first frame until it ends", cxxopts::value<std::string>(), "FILE")
        ("play", "Replay the input movie in FILE (headless: until its last frame; exit 3 if the machine differs from "
         "the recording); its save RAM goes to FILE.sav", cxxopts::value<std::string>(), "FILE")
        ("script", "Run the Lua script FILE beside the game (docs/scripting.md); headless, an error in it ends the "
         "run with exit 4", cxxopts::value<std::string>(), "FILE")
        ("script-io", "Give the script Lua's io, os and package libraries, dofile, loadfile and binary chunks")
        ("h,help", "Show this help and exit")
        ("version", "Show the version and exit")
        ("images", "", cxxopts::value<std::vector<std::string>>());
    // clang-format on
    parser.parse_positional({"images"});
    // "images" has an empty description, so it does not show in the help text; help() prints only
    // the default group.
    return parser;
}

// The options that name files, given on the command line (an empty name is an error, not "none").
struct Given {
    bool wav = false;
    bool save_state = false;
    bool trace = false;
    bool load_state = false;
    bool record = false;
    bool play = false;
};

// A number in C notation (decimal, or hex with 0x) of at most 32 bits.
bool parse_u32(const std::string& text, uint32_t& out) {
    // A leading digit is required, which rules out the sign, spaces and the plus that strtoull
    // would accept. For example, "-1" is refused instead of wrapping to 0xFFFFFFFF.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0]))))
        return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 lets strtoull take a 0x prefix as hex.
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Refused on a range error, on any trailing text such as "12abc", and on values above 32 bits
    // such as 0x100000000.
    if (errno || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool parse_until_sram(const std::string& text, Settings& out) {
    // Splits at the first '=', so "0x10=5" gives offset 0x10 and value 5. A missing '=' or either
    // side failing parse_u32 refuses the whole text.
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    return parse_u32(text.substr(0, eq), out.until_offset) && parse_u32(text.substr(eq + 1), out.until_value);
}

// A frame count: decimal digits only, within 64 bits.
std::optional<int64_t> parse_count(const std::string& text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars accepts a leading '-', so "-5" parses, and the value < 0 test then refuses it.
    // Overflow past 64 bits gives a range error.
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Also refuses trailing characters: "10x" stops at 'x', so ptr is not at the end.
    if (text.empty() || ec != std::errc() || ptr != end || value < 0)
        return std::nullopt;
    return value;
}

// One file under two names; a file that does not exist yet is compared by its full path.
bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // When both paths exist, they are compared by identity, so "a.bin" and a link to it count as
    // the same file.
    if (fs::exists(a, ec) && fs::exists(b, ec))
        return fs::equivalent(a, b, ec) && !ec;
    std::error_code ec_b;
    // An output not yet created cannot be compared by identity, so both paths are made absolute:
    // "out.wav" and "./out.wav" give the same full path.
    fs::path full_a = fs::weakly_canonical(a, ec), full_b = fs::weakly_canonical(b, ec_b);
    return !ec && !ec_b && full_a == full_b;
}

// Named by position in Settings::images; at most three images are checked.
constexpr const char* ROLES[] = {"game ROM", "BIOS", "sound BIOS"};

// A file the run writes (option --<name>): it must name a file in a folder that exists, and must
// not land on one of the images, the save file or another file the run writes.
std::string check_output(const char* name, const std::string& path, const Settings& s,
                         const std::vector<std::pair<const char*, const std::string*>>& earlier) {
    namespace fs = std::filesystem;
    const std::string option = std::string("--") + name;
    // An empty name is refused here because Settings cannot tell it from an option never given.
    if (path.empty())
        return option + " needs a file name";
    if (fs::is_directory(path))
        return option + " " + path + " is a folder, not a file";
    // An empty parent means the current folder, which always exists.
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder))
        return option + " " + path + ": the folder " + folder.string() + " does not exist";
    const size_t n = std::min(s.images.size(), std::size(ROLES));
    for (size_t i = 0; i < n; i++)
        if (same_file(path, s.images[i]))
            return option + " " + path + " would overwrite the " + ROLES[i];
    // The cartridge's save file is derived from the game ROM's path, so it is protected even
    // though the command line never names it.
    if (!s.images.empty() && same_file(path, Cartridge::derive_sram_path(s.images[0])))
        return option + " " + path + " would overwrite the save file";
    // `earlier` holds the outputs already checked, so a clash is reported on the later option.
    for (const auto& [other, other_path] : earlier)
        if (same_file(path, *other_path))
            return option + " " + path + " is also the --" + other + " file";
    return "";
}

// A state to load or a movie to play must be a file that can be read; what it holds is checked
// when it loads.
std::string check_input(const char* name, const std::string& path) {
    const std::string option = std::string("--") + name;
    if (path.empty())
        return option + " needs a file name";
    if (std::filesystem::is_directory(path))
        return option + " " + path + " is a folder, not a file";
    // Opening alone does not prove the file reads, so one byte is read as well. An empty file
    // gives EOF without an error and is accepted.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return option + " " + path + ": " + std::strerror(errno);
    std::fgetc(f);
    // errno is taken before fclose, which could change it.
    int error = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (error)
        return option + " " + path + " cannot be read: " + std::strerror(error);
    return "";
}

// What is wrong with the files the command line names, or "" when nothing is: an empty path, one
// file given as two images, a state to load that cannot be read, or a file the run writes that
// would land in a folder or over one of the program's own files. Saving the state over the state
// just loaded is allowed: that is how a player carries one state on.
std::string check_paths(const Settings& s, const Given& given) {
    const size_t n = std::min(s.images.size(), std::size(ROLES));
    // Each image is compared with those before it, so a duplicate is named by both of its roles.
    for (size_t i = 0; i < n; i++) {
        if (s.images[i].empty())
            return std::string("The ") + ROLES[i] + " path is empty";
        for (size_t j = 0; j < i; j++)
            if (same_file(s.images[j], s.images[i]))
                return s.images[i] + " is given twice, as the " + ROLES[j] + " and as the " + ROLES[i];
    }
    if (given.load_state)
        if (std::string problem = check_input("load-state", s.load_state_path); !problem.empty())
            return problem;
    if (given.play) {
        if (std::string problem = check_input("play", s.play_path); !problem.empty())
            return problem;
        // Only checked once --play is known to be readable, so an unreadable movie is reported
        // first.
        if (given.load_state)
            return "--play and --load-state cannot be given together: a movie starts from its own start";
    }
    std::vector<std::pair<const char*, const std::string*>> outputs;
    if (given.play)
        outputs.emplace_back("play", &s.play_path); // a movie is never recorded over the one playing
    // The outputs are checked in this order, each against those before it: --wav out.bin --trace
    // out.bin fails on --trace with "is also the --wav file". --load-state is never added, so
    // --save-state may name the same file.
    for (auto [name, given_it, path] :
         {std::tuple{"wav", given.wav, &s.wav_path}, std::tuple{"save-state", given.save_state, &s.save_state_path},
          std::tuple{"trace", given.trace, &s.trace_path}, std::tuple{"record", given.record, &s.record_path}}) {
        if (!given_it)
            continue;
        // Returns at the first problem, so only one is reported per run.
        if (std::string problem = check_output(name, *path, s, outputs); !problem.empty())
            return problem;
        outputs.emplace_back(name, path);
    }
    return "";
}

} // namespace

std::optional<int> parse(int argc, char** argv, Settings& out) {
    cxxopts::Options parser = make_parser();
    Given given;
    try {
        cxxopts::ParseResult result = parser.parse(argc, argv);
        if (result.count("help")) {
            std::fputs(USAGE, stdout);
            // USAGE is printed before cxxopts' own option list of the default group.
            std::fputs(parser.help({""}).c_str(), stdout);
            return 0;
        }
        if (result.count("version")) {
            std::printf("tavo %s\n", TAVO_VERSION);
            return 0;
        }
        if (result.count("images"))
            out.images = result["images"].as<std::vector<std::string>>();
        out.headless = result.count("headless") > 0;
        out.gui = result.count("gui") > 0;
        if (out.gui && out.headless)
            throw cxxopts::exceptions::exception("--gui and --headless cannot be given together");
        out.frame_image = result.count("no-frame-image") == 0;
        out.dump_video = result.count("dump-video") > 0;
        out.debug_ui = result.count("debug-ui") > 0;
        // cxxopts would keep repeated values; any value option given more than once is refused, so
        // no later copy silently wins.
        for (const char* name : {"frames", "wav", "config", "log", "save-state", "load-state", "until-sram", "trace",
                                 "gdb", "record", "play", "script"})
            if (result.count(name) > 1)
                throw cxxopts::exceptions::exception(std::string("--") + name + " is given twice");
        if (result.count("frames")) {
            const std::string text = result["frames"].as<std::string>();
            std::optional<int64_t> count = parse_count(text);
            if (!count)
                throw cxxopts::exceptions::exception("--frames needs a count of 0 or more, not '" + text + "'");
            out.frames = *count;
        }
        given.wav = result.count("wav") > 0;
        if (given.wav)
            out.wav_path = result["wav"].as<std::string>();
        // --verbose sets its set of categories, and --log adds to them with OR instead of
        // replacing them.
        out.traces = result.count("verbose") ? Machine::LOG_VERBOSE : 0;
        if (result.count("log")) {
            std::string bad, list = result["log"].as<std::string>();
            if (list.empty())
                throw cxxopts::exceptions::exception("--log needs one or more categories: " +
                                                     Machine::log_category_names());
            // parse_log_categories returns nullopt for an unknown name and puts that name in `bad`
            // for the message.
            std::optional<uint32_t> mask = Machine::parse_log_categories(list, bad);
            if (!mask)
                throw cxxopts::exceptions::exception("--log: unknown category '" + bad + "' (the categories are " +
                                                     Machine::log_category_names() + ")");
            out.traces |= *mask;
        }
        if (result.count("config")) {
            out.config_path = result["config"].as<std::string>();
            if (out.config_path.empty()) // an empty name would quietly mean the default file
                throw cxxopts::exceptions::exception("--config needs a file name");
        }
        given.save_state = result.count("save-state") > 0;
        if (given.save_state)
            out.save_state_path = result["save-state"].as<std::string>();
        given.load_state = result.count("load-state") > 0;
        if (given.load_state)
            out.load_state_path = result["load-state"].as<std::string>();
        given.record = result.count("record") > 0;
        if (given.record)
            out.record_path = result["record"].as<std::string>();
        given.play = result.count("play") > 0;
        if (given.play)
            out.play_path = result["play"].as<std::string>();
        given.trace = result.count("trace") > 0;
        if (given.trace)
            out.trace_path = result["trace"].as<std::string>();
        if (result.count("gdb")) {
            const std::string text = result["gdb"].as<std::string>();
            std::optional<int64_t> port = parse_count(text);
            // parse_count has already refused negatives and non-digits, so only the upper bound is
            // left to check.
            if (!port || *port > MAX_PORT)
                throw cxxopts::exceptions::exception("--gdb needs a port number from 0 to 65535, not '" + text + "'");
            out.gdb_port = static_cast<int>(*port);
        }
        if (result.count("script")) {
            out.script_path = result["script"].as<std::string>();
            if (out.script_path.empty())
                throw cxxopts::exceptions::exception("--script needs a file name");
        }
        out.script_io = result.count("script-io") > 0;
        // Checked after --script is read, so the flag's order on the command line does not matter.
        if (out.script_io && out.script_path.empty())
            throw cxxopts::exceptions::exception("--script-io needs --script");
        if (result.count("until-sram")) {
            std::string text = result["until-sram"].as<std::string>();
            // Set before the value is checked. A bad value returns 1 at once, with its own message
            // and no usage text.
            out.until_sram = true;
            if (!parse_until_sram(text, out)) {
                std::printf("--until-sram %s: expected OFFSET=VALUE, two numbers of 32 bits in decimal or 0x hex\n",
                            text.c_str());
                return 1;
            }
        }
    } catch (const cxxopts::exceptions::exception& e) {
        std::printf("%s\n", e.what());
        std::fputs(USAGE, stdout);
        return 1;
    }
    // Under --gui with no game ROM given, these options have nothing to act on and end the run
    // with status 1. A gdb_port of 0 or more counts as given.
    if (out.gui && out.images.empty()) {
        // These act on the game the run starts with: without one there is nothing for them to act on.
        for (auto [name, given_it] :
             {std::pair{"play", given.play}, std::pair{"record", given.record},
              std::pair{"load-state", given.load_state}, std::pair{"save-state", given.save_state},
              std::pair{"until-sram", out.until_sram}, std::pair{"gdb", out.gdb_port >= 0},
              std::pair{"script", !out.script_path.empty()}}) {
            if (given_it) {
                std::printf("--%s needs a game ROM on the command line\n", name);
                return 1;
            }
        }
    }
    // Outside --gui, the game ROM and the BIOS are both required. Under --gui, one image or none
    // is allowed.
    if (out.images.size() < 2 && !out.gui) {
        std::fputs(USAGE, stdout);
        return 1;
    }
    // The files are checked only after every option has been read, since the checks compare paths
    // across options.
    if (std::string problem = check_paths(out, given); !problem.empty()) {
        std::printf("%s\n", problem.c_str());
        return 1;
    }
    return std::nullopt;
}

} // namespace Options
