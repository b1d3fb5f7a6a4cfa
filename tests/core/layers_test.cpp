// The layers of the source tree (docs/architecture.md): every `#include "..."` under src/ is an
// edge from the including file's folder to the included file, and each folder may reach only what
// its row of the table allows. Subfolders are folders of their own, so the processor and its
// peripherals are two layers, not one. The machine's link against no host library is checked by
// the top CMakeLists.txt; this is the same rule for our own headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A rule's target: a whole folder (no ".h" at the end) or one header.
struct Row {
    std::string folder;
    std::vector<std::string> may_include;
};

// Front ends reach the machine through its one header, and what every front end shares.
const std::vector<std::string> FRONT_END = {"frontend", "machine/machine.h"};

const std::vector<Row> LAYERS = {
    {"base", {}},
    {"devices/sh2/peripherals", {"base"}},
    {"devices/sh2", {"base", "devices/sh2/peripherals"}},
    {"devices/io", {"base"}},
    {"devices/video", {"base"}},
    {"devices/sound", {"base"}},
    {"machine", {"base", "devices/sh2", "devices/sh2/peripherals", "devices/io", "devices/video", "devices/sound"}},
    // The foundation's byte order and log are no machine internals; everything else comes
    // through the machine header.
    {"frontend", {"machine/machine.h", "base"}},
    {"sdl", FRONT_END},
    {"libretro", FRONT_END},
    {"web", FRONT_END},
};

// The folders that make up the machine (library tavo_core), and the front-end side above it.
bool in_machine(const std::string& folder) {
    return folder == "base" || folder == "machine" || folder.rfind("devices/", 0) == 0;
}

struct Edge {
    std::string file;     // the including file, relative to src/
    std::string included; // the included file, relative to src/
    int line;
};

std::string folder_of(const std::string& path) { return fs::path(path).parent_path().generic_string(); }

const fs::path& source_root() {
    static const fs::path root = fs::path(TAVO_SOURCE_DIR) / "src";
    return root;
}

// Every quoted include under src/ that names a file of ours (a host library's header is not an edge).
std::vector<Edge> read_edges() {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Edge> edges;
    for (const auto& entry : fs::recursive_directory_iterator(source_root())) {
        std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c" && ext != ".inc"))
            continue;
        std::string file = fs::relative(entry.path(), source_root()).generic_string();
        std::ifstream in(entry.path());
        std::string text;
        int line = 0;
        while (std::getline(in, text)) {
            line++;
            std::smatch m;
            if (std::regex_search(text, m, include) && fs::exists(source_root() / m[1].str()))
                edges.push_back({file, m[1].str(), line});
        }
    }
    std::sort(edges.begin(), edges.end(),
              [](const Edge& a, const Edge& b) { return std::tie(a.file, a.line) < std::tie(b.file, b.line); });
    return edges;
}

const Row* row_of(const std::string& folder) {
    for (const Row& row : LAYERS)
        if (row.folder == folder)
            return &row;
    return nullptr;
}

bool allowed(const Row& row, const std::string& included) {
    std::string to = folder_of(included);
    if (to == row.folder)
        return true;
    return std::any_of(row.may_include.begin(), row.may_include.end(), [&](const std::string& target) {
        return target.ends_with(".h") ? target == included : target == to;
    });
}

// The edges the table refuses, one line each, from the folders `which` selects.
template <typename Which> std::string violations(const std::vector<Edge>& edges, Which which) {
    std::ostringstream out;
    std::set<std::string> unknown;
    for (const Edge& e : edges) {
        std::string from = folder_of(e.file);
        if (!which(from))
            continue;
        const Row* row = row_of(from);
        if (!row)
            unknown.insert(from);
        else if (!allowed(*row, e.included))
            out << "  src/" << e.file << ":" << e.line << " includes " << e.included << "\n";
    }
    for (const std::string& folder : unknown)
        out << "  src/" << folder << " has no row in the layer table\n";
    return out.str();
}

// A cycle between folders, as "a -> b -> a", or "" when the folder graph has none.
std::string find_cycle(const std::vector<Edge>& edges) {
    std::map<std::string, std::set<std::string>> graph;
    for (const Edge& e : edges)
        if (folder_of(e.file) != folder_of(e.included))
            graph[folder_of(e.file)].insert(folder_of(e.included));

    enum Mark { Unseen, OnPath, Done };
    std::map<std::string, Mark> mark;
    std::vector<std::string> path;
    std::string cycle;
    auto visit = [&](auto&& self, const std::string& folder) -> bool {
        mark[folder] = OnPath;
        path.push_back(folder);
        for (const std::string& next : graph[folder]) {
            if (mark[next] == OnPath) {
                auto start = std::find(path.begin(), path.end(), next);
                for (auto it = start; it != path.end(); ++it)
                    cycle += *it + " -> ";
                cycle += next;
                return true;
            }
            if (mark[next] == Unseen && self(self, next))
                return true;
        }
        path.pop_back();
        mark[folder] = Done;
        return false;
    };
    for (const auto& [folder, targets] : graph)
        if (mark[folder] == Unseen && visit(visit, folder))
            return cycle;
    return "";
}

TEST(LayersTest, TheTableItselfRunsOneWay) {
    // The table's own edges, as if each row included one file of each target.
    std::vector<Edge> edges;
    for (const Row& row : LAYERS)
        for (const std::string& target : row.may_include)
            edges.push_back({row.folder + "/x.cpp", target.ends_with(".h") ? target : target + "/x.h", 0});
    EXPECT_EQ(find_cycle(edges), "");
}

TEST(LayersTest, TheCheckSeesABadEdgeAndACycle) {
    std::vector<Edge> edges = {{"devices/video/video_timing.cpp", "devices/sh2/peripherals/sh2_intc.h", 5},
                               {"devices/sh2/peripherals/sh2_intc.cpp", "devices/sh2/sh2.h", 6},
                               {"devices/sh2/sh2.cpp", "devices/sh2/peripherals/sh2_intc.h", 7},
                               {"sdl/main.cpp", "machine/system.h", 8},
                               {"sdl/main.cpp", "machine/machine.h", 9}};
    std::string bad = violations(edges, [](const std::string&) { return true; });
    EXPECT_NE(bad.find("src/devices/video/video_timing.cpp:5 includes devices/sh2/peripherals/sh2_intc.h"),
              std::string::npos);
    EXPECT_NE(bad.find("src/devices/sh2/peripherals/sh2_intc.cpp:6 includes devices/sh2/sh2.h"), std::string::npos);
    EXPECT_NE(bad.find("src/sdl/main.cpp:8 includes machine/system.h"), std::string::npos);
    EXPECT_EQ(bad.find(":7 "), std::string::npos);
    EXPECT_EQ(bad.find(":9 "), std::string::npos);
    EXPECT_EQ(find_cycle(edges), "devices/sh2 -> devices/sh2/peripherals -> devices/sh2");
}

TEST(LayersTest, TheMachineIncludesOnlyWhatIsBelowIt) {
    std::vector<Edge> edges = read_edges();
    ASSERT_GT(edges.size(), 100u) << "the sources were not found under " << source_root();
    std::string bad = violations(edges, in_machine);
    EXPECT_TRUE(bad.empty()) << "include edges against the layers:\n" << bad;
}

// The front ends (and what they share) see the machine through machine/machine.h alone.
TEST(LayersTest, FrontEndsIncludeOnlyTheMachineHeader) {
    std::string bad = violations(read_edges(), [](const std::string& folder) { return !in_machine(folder); });
    EXPECT_TRUE(bad.empty()) << "include edges against the layers:\n" << bad;
}

TEST(LayersTest, NoCycleBetweenFolders) { EXPECT_EQ(find_cycle(read_edges()), ""); }

} // namespace
