// The video memory dump: the chip's four memories in one file for outside tools.
//
// The signature "LPSTATE\0", then one record per memory (bitmap RAM, tile RAM,
// palette, object table), each a 12-byte big-endian header (processor address OR 0x08000000,
// length, the value 2) followed by the memory's bytes as stored. 197688 bytes in all.
#include <iterator>

#include "base/endian.h"
#include "devices/video/video.h"
#include "devices/video/video_internal.h"

namespace Video {

namespace {

constexpr char DUMP_SIGNATURE[8] = {'L', 'P', 'S', 'T', 'A', 'T', 'E', '\0'};
constexpr uint32_t DUMP_ADDR_FLAG = 0x08000000;
constexpr uint32_t DUMP_RECORD_KIND = 2;

void append_record(std::vector<uint8_t>& out, uint32_t addr, const uint8_t* data, uint32_t length) {
    uint8_t header[12];
    store_be32(header, addr | DUMP_ADDR_FLAG);
    store_be32(header + 4, length);
    store_be32(header + 8, DUMP_RECORD_KIND);
    out.insert(out.end(), std::begin(header), std::end(header));
    out.insert(out.end(), data, data + length);
}

} // namespace

std::vector<uint8_t> dump_memories() {
    std::vector<uint8_t> out(std::begin(DUMP_SIGNATURE), std::end(DUMP_SIGNATURE));
    append_record(out, BITMAP_VRAM_ADDR, vdp.bitmap_vram.data(), BITMAP_VRAM_SIZE);
    append_record(out, TILE_VRAM_ADDR, vdp.tile_vram.data(), TILE_VRAM_SIZE);
    append_record(out, PALETTE_ADDR, vdp.palette.data(), PALETTE_SIZE);
    append_record(out, OBJ_TABLE_ADDR, vdp.obj_table.data(), OBJ_TABLE_SIZE);
    return out;
}

} // namespace Video
