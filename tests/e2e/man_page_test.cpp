// The manual page (packaging/tavo.6.in) documents every option that the program's --help lists,
// so the two never drift apart.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "temp_dir.h"

namespace {

// The options in --help's option column: "  -v, --verbose   Print ..." or "      --frames N   Run ...";
// the description's continuation lines are indented far deeper.
std::set<std::string> help_options(const std::string& help) {
    static const std::regex option_column(R"(^ {2,8}(?:(-[A-Za-z0-9]), )?(--[a-z0-9][a-z0-9-]*))");
    std::set<std::string> out;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, option_column))
            continue;
        if (m[1].matched)
            out.insert(m[1].str());
        out.insert(m[2].str());
    }
    return out;
}

// The options that head an entry (the line after .TP) in the page's OPTIONS section, with roff's
// escapes undone: "\-" is a hyphen, "\fB" and the like switch fonts.
std::set<std::string> man_page_options(std::istream& page) {
    static const std::regex font(R"(\\f[BIRP])");
    static const std::regex option(R"((?:^|[\s"])(--?[A-Za-z0-9][A-Za-z0-9-]*))");
    std::set<std::string> out;
    bool in_options = false, heading = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(".SH", 0) == 0) {
            in_options = line == ".SH OPTIONS";
            continue;
        }
        if (!in_options)
            continue;
        if (line == ".TP") {
            heading = true;
            continue;
        }
        if (!heading)
            continue;
        heading = false;
        std::string text;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
                text += '-';
                ++i;
            } else {
                text += line[i];
            }
        }
        text = std::regex_replace(text.substr(text.find(' ') + 1), font, "");
        for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
            out.insert((*it)[1].str());
    }
    return out;
}

TEST(ManPage, NamesEveryOptionTheHelpLists) {
    TempDir dir;
    ProgramRun help = run_tavo(dir.root(), "--help");
    ASSERT_EQ(help.status, 0) << help.out;
    std::set<std::string> listed = help_options(help.out);
    // Both readers must see the options at all, or the comparison below says nothing.
    ASSERT_TRUE(listed.count("--help") && listed.count("-h") && listed.count("--frames")) << help.out;

    std::ifstream page(TAVO_SOURCE_DIR "/packaging/tavo.6.in");
    ASSERT_TRUE(page) << "cannot read packaging/tavo.6.in";
    std::set<std::string> documented = man_page_options(page);
    ASSERT_TRUE(documented.count("--help") && documented.count("-v") && documented.count("--until-sram"));

    for (const std::string& option : listed)
        EXPECT_TRUE(documented.count(option)) << option << " is in tavo --help but has no entry in the manual page";
}

} // namespace
