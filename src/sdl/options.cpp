#include "sdl/options.h"

#include <cstdio>
#include <cxxopts.hpp>
#include <string>

#include "core/log.h"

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
        ("frames", "Run N frames, then shut down normally (the save file is written)", cxxopts::value<int64_t>(), "N")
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
        ("h,help", "Show this help and exit")
        ("version", "Show the version and exit")
        ("images", "", cxxopts::value<std::vector<std::string>>());
    // clang-format on
    parser.parse_positional({"images"});
    return parser;
}

} // namespace

std::optional<int> parse(int argc, char** argv, Settings& out) {
    cxxopts::Options parser = make_parser();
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
        if (result.count("frames")) {
            out.frames = result["frames"].as<int64_t>();
            if (out.frames < 0)
                throw cxxopts::exceptions::exception("--frames needs a count of 0 or more");
        }
        if (result.count("wav"))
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
    } catch (const cxxopts::exceptions::exception& e) {
        std::printf("%s\n", e.what());
        std::fputs(USAGE, stdout);
        return 1;
    }
    if (out.images.size() < 2) {
        std::fputs(USAGE, stdout);
        return 1;
    }
    return std::nullopt;
}

} // namespace Options
