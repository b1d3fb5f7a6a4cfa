#include "sdl/options.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cxxopts.hpp>
#include <filesystem>
#include <string>

#include "core/log.h"
#include "core/machine_config.h"
#include "sdl/config.h"

namespace Options {

namespace {

cxxopts::Options make_parser() {
    cxxopts::Options parser("tavo", "Tavo, an emulator of the Casio Loopy");
    parser.custom_help("[options]");
    parser.positional_help("<game ROM> <BIOS> [sound BIOS]");
    // clang-format off
    parser.add_options()
        ("headless", "No window and no audio device; run frames as fast as the host allows")
        ("frames", "Run N frames, then shut down normally (the save file is written)", cxxopts::value<std::string>(), "N")
        ("no-frame-image", "Do not write the frame image file output_display.bmp")
        ("dump-video", "Write the video memories to emudump.bin when the run ends")
        ("wav", "Record the audio output to FILE (stereo WAV)", cxxopts::value<std::string>(), "FILE")
        ("config", "Read the settings from FILE instead of " + Config::default_path(), cxxopts::value<std::string>(), "FILE")
        ("v,verbose", "Print the trace lines of every category but trace (register writes, vertical sync, serial "
                      "bytes, unmapped accesses...)")
        ("log", "Print the trace lines of these comma-separated categories: " + Log::names() +
                    " (trace: every instruction executed)", cxxopts::value<std::string>(), "CATEGORIES")
        ("save-state", "Write the machine's state to FILE when the run ends", cxxopts::value<std::string>(), "FILE")
        ("load-state", "Load the machine's state from FILE before the first frame", cxxopts::value<std::string>(), "FILE")
        ("until-sram", "Run until the 32-bit big-endian save RAM word at byte OFFSET equals VALUE (decimal or 0x hex), "
         "checked once a frame, then shut down normally; with --frames, exit 2 if the limit comes first",
         cxxopts::value<std::string>(), "OFFSET=VALUE")
        ("trace", "Write one line per executed instruction (address, word, disassembly, changed registers) to FILE",
         cxxopts::value<std::string>(), "FILE")
        ("gdb", "Wait for a GDB debugger on 127.0.0.1:PORT (this machine only, never other interfaces; 0 picks a "
         "free port)", cxxopts::value<int>(), "PORT")
        ("h,help", "Show this help and exit")
        ("version", "Show the version and exit")
        ("images", "", cxxopts::value<std::vector<std::string>>());
    // clang-format on
    parser.parse_positional({"images"});
    return parser;
}

// A number in C notation (decimal, or hex with 0x) of at most 32 bits.
bool parse_u32(const std::string& text, uint32_t& out) {
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0]))))
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool parse_until_sram(const std::string& text, Settings& out) {
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    return parse_u32(text.substr(0, eq), out.until_offset) && parse_u32(text.substr(eq + 1), out.until_value);
}

// A frame count: decimal digits only, within 64 bits.
std::optional<int64_t> parse_count(const std::string& text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 0)
        return std::nullopt;
    return value;
}

// What is wrong with the files the command line names, or "" when nothing is: an empty path, one
// file given as two images, or a recording that would land in a folder or over one of the
// program's own files.
std::string check_paths(const Settings& s, bool wav_given) {
    namespace fs = std::filesystem;
    constexpr const char* ROLES[] = {"game ROM", "BIOS", "sound BIOS"};
    // One file under two names; a file that does not exist yet is compared by its full path.
    auto same = [](const std::string& a, const std::string& b) {
        std::error_code ec;
        if (fs::exists(a, ec) && fs::exists(b, ec))
            return fs::equivalent(a, b, ec) && !ec;
        std::error_code ec_b;
        fs::path full_a = fs::weakly_canonical(a, ec), full_b = fs::weakly_canonical(b, ec_b);
        return !ec && !ec_b && full_a == full_b;
    };
    const size_t n = std::min(s.images.size(), std::size(ROLES));
    for (size_t i = 0; i < n; i++) {
        if (s.images[i].empty())
            return std::string("The ") + ROLES[i] + " path is empty";
        for (size_t j = 0; j < i; j++)
            if (same(s.images[j], s.images[i]))
                return s.images[i] + " is given twice, as the " + ROLES[j] + " and as the " + ROLES[i];
    }
    if (!wav_given)
        return "";
    const std::string& wav = s.wav_path;
    if (wav.empty())
        return "--wav needs a file name";
    if (fs::is_directory(wav))
        return "--wav " + wav + " is a folder, not a file";
    const fs::path folder = fs::path(wav).parent_path();
    if (!folder.empty() && !fs::is_directory(folder))
        return "--wav " + wav + ": the folder " + folder.string() + " does not exist";
    for (size_t i = 0; i < n; i++)
        if (same(wav, s.images[i]))
            return "--wav " + wav + " would overwrite the " + ROLES[i];
    if (!s.images.empty() && same(wav, Cartridge::derive_sram_path(s.images[0])))
        return "--wav " + wav + " would overwrite the save file";
    return "";
}

} // namespace

std::optional<int> parse(int argc, char** argv, Settings& out) {
    cxxopts::Options parser = make_parser();
    bool wav_given = false;
    try {
        cxxopts::ParseResult result = parser.parse(argc, argv);
        if (result.count("help")) {
            std::fputs(USAGE, stdout);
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
        out.frame_image = result.count("no-frame-image") == 0;
        out.dump_video = result.count("dump-video") > 0;
        for (const char* name : {"frames", "wav"})
            if (result.count(name) > 1)
                throw cxxopts::exceptions::exception(std::string("--") + name + " is given twice");
        if (result.count("frames")) {
            const std::string text = result["frames"].as<std::string>();
            std::optional<int64_t> count = parse_count(text);
            if (!count)
                throw cxxopts::exceptions::exception("--frames needs a count of 0 or more, not '" + text + "'");
            out.frames = *count;
        }
        wav_given = result.count("wav") > 0;
        if (wav_given)
            out.wav_path = result["wav"].as<std::string>();
        out.traces = result.count("verbose") ? Log::VERBOSE : 0;
        if (result.count("log")) {
            std::string bad;
            std::optional<uint32_t> mask = Log::parse_categories(result["log"].as<std::string>(), bad);
            if (!mask)
                throw cxxopts::exceptions::exception("--log: unknown category '" + bad + "' (the categories are " +
                                                     Log::names() + ")");
            out.traces |= *mask;
        }
        if (result.count("config"))
            out.config_path = result["config"].as<std::string>();
        if (result.count("save-state"))
            out.save_state_path = result["save-state"].as<std::string>();
        if (result.count("load-state"))
            out.load_state_path = result["load-state"].as<std::string>();
        if (result.count("trace"))
            out.trace_path = result["trace"].as<std::string>();
        if (result.count("gdb")) {
            out.gdb_port = result["gdb"].as<int>();
            if (out.gdb_port < 0 || out.gdb_port > 65535)
                throw cxxopts::exceptions::exception("--gdb needs a port number from 0 to 65535");
        }
        if (result.count("until-sram")) {
            std::string text = result["until-sram"].as<std::string>();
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
    if (out.images.size() < 2) {
        std::fputs(USAGE, stdout);
        return 1;
    }
    if (std::string problem = check_paths(out, wav_given); !problem.empty()) {
        std::printf("%s\n", problem.c_str());
        return 1;
    }
    return std::nullopt;
}

} // namespace Options
