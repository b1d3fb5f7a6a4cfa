#include "frontend/slot_picture.h"

#include "frontend/slots.h"

namespace SlotPicture {

std::string path(const std::string& cartridge_path, int slot) { return Slots::path(cartridge_path, slot) + ".png"; }
Info read(const std::string&, int) { return {}; }
std::optional<std::string> write(const std::string&, int, const uint16_t*, int64_t) { return "not written yet"; }

} // namespace SlotPicture
