// Config file text of any content through the real reader (the TOML parser and our settings
// over it). The promise: either one error line "<path>:<line>: <problem>" naming a line of the
// file, with the settings left as they were, or settings that are all within their ranges.
// Input: the file's text.

#include <string>

#include "fuzz_support.h"
#include "sdl/config.h"

namespace {

const std::string PATH = "fuzz.toml";
// The ranges README gives for the numeric settings.
constexpr int MAX_SCALE = 8;
constexpr int MAX_FAST_FORWARD_CAP = 64;

bool same(const Config::Settings& a, const Config::Settings& b) {
    return a.keyboard.pad == b.keyboard.pad && a.keyboard.actions == b.keyboard.actions &&
           a.gamepad.pad == b.gamepad.pad && a.gamepad.actions == b.gamepad.actions && a.scale == b.scale &&
           a.fullscreen == b.fullscreen && a.integer_scaling == b.integer_scaling && a.volume == b.volume &&
           a.mute == b.mute && a.screenshots == b.screenshots && a.pause_on_focus_loss == b.pause_on_focus_loss &&
           a.fast_forward_toggle == b.fast_forward_toggle && a.fast_forward_cap == b.fast_forward_cap;
}

// "<path>:<line>: <problem>" on one line of printable text, the line within the file.
void check_error_line(const std::string& error, const std::string& text) {
    if (error.compare(0, PATH.size() + 1, PATH + ":") != 0)
        Fuzz::fail("the error line does not start with the file's path");
    size_t digits = PATH.size() + 1, end = digits;
    long line = 0;
    while (end < error.size() && error[end] >= '0' && error[end] <= '9' && end - digits < 9)
        line = line * 10 + (error[end++] - '0');
    if (end == digits || error.compare(end, 2, ": ") != 0 || end + 2 == error.size())
        Fuzz::fail("the error line is not <path>:<line>: <problem>");
    long lines = 1;
    for (char c : text)
        lines += c == '\n';
    if (line < 1 || line > lines)
        Fuzz::fail("the error line names a line the file does not have");
    for (unsigned char c : error)
        if (c < ' ' || c == 0x7F)
            Fuzz::fail("the error line holds a control character (a line break would split it)");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::quiet_machine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Config::Settings defaults = Config::defaults();
    Config::Settings settings = defaults;
    if (std::optional<std::string> error = Config::parse(text, PATH, settings)) {
        check_error_line(*error, text);
        if (!same(settings, defaults))
            Fuzz::fail("a refused config file changed the settings");
        return 0;
    }
    if (settings.scale < 1 || settings.scale > MAX_SCALE || settings.volume < 0 || settings.volume > 100 ||
        settings.fast_forward_cap < 0 || settings.fast_forward_cap == 1 ||
        settings.fast_forward_cap > MAX_FAST_FORWARD_CAP)
        Fuzz::fail("a config file was read with a setting out of its range");
    return 0;
}
