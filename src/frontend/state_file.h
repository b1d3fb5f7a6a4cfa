#pragma once
// Save state files: the machine's state with its sections compressed (zstd), written the safe way,
// and read back. Each save and load prints one line naming the file (and the reason for a refusal).

#include <optional>
#include <string>
#include <vector>

namespace StateFile {

// The largest file read as a state: far above any state (the largest save RAM and then some).
constexpr size_t MAX_FILE_SIZE = size_t{64} << 20;

// Gives the machine the codec for compressed sections (once, before states are written or read).
void use_compression();

// Writes the machine to `path`: "Saved state <path>" or "Cannot save state <path>: <reason>".
bool save(const std::string& path);
// Loads `path` into the machine: "Loaded state <path>", or "Cannot load state <path>: <reason>"
// with the machine unchanged, and the reason returned.
std::optional<std::string> load(const std::string& path);

} // namespace StateFile
