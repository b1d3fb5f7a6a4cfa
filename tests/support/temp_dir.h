#pragma once
// A temporary folder for a test, removed with everything in it when the test ends.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The path of `name` inside the folder (the folder itself, with a trailing '/', for "").
    std::string path(const std::string& name) const { return (root_ / name).string(); }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

void write_file(const std::string& path, const std::vector<uint8_t>& data);
std::vector<uint8_t> read_file(const std::string& path);

// What a run of the tavo program printed (standard output and error) and its exit status
// (-1 when it did not exit normally).
struct ProgramRun {
    int status;
    std::string out;
};

// Runs the built tavo program inside `dir` with `args`, on SDL's dummy drivers (no window or audio device),
// with `dir` as its config folder (XDG_CONFIG_HOME) and `env` ("NAME='value' ...") in its environment.
ProgramRun run_tavo(const std::filesystem::path& dir, const std::string& args, const std::string& env = "");
