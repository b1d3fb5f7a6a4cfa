// The video memory dump: the chip's four memories in one file for outside tools.
//
// "emudump.bin": the signature "LPSTATE\0", then one record per memory (bitmap RAM, tile RAM,
// palette, object table), each a 12-byte big-endian header (processor address OR 0x08000000,
// length, the value 2) followed by the memory's bytes as stored. 197688 bytes in all.
#include <cstdio>

#include "core/endian.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace Video {

namespace {

constexpr const char* DUMP_FILE = "emudump.bin";
constexpr char DUMP_SIGNATURE[8] = {'L', 'P', 'S', 'T', 'A', 'T', 'E', '\0'};
constexpr uint32_t DUMP_ADDR_FLAG = 0x08000000;
constexpr uint32_t DUMP_RECORD_KIND = 2;

void write_record(std::FILE* f, uint32_t addr, const uint8_t* data, uint32_t length) {
    uint8_t header[12];
    store_be32(header, addr | DUMP_ADDR_FLAG);
    store_be32(header + 4, length);
    store_be32(header + 8, DUMP_RECORD_KIND);
    std::fwrite(header, 1, sizeof header, f);
    std::fwrite(data, 1, length, f);
}

} // namespace

void dump() {
    // Reports nothing: a file that cannot be written leaves the dump incomplete.
    std::FILE* f = std::fopen(DUMP_FILE, "wb");
    if (!f)
        return;
    std::fwrite(DUMP_SIGNATURE, 1, sizeof DUMP_SIGNATURE, f);
    write_record(f, BITMAP_VRAM_ADDR, vdp.bitmap_vram.data(), BITMAP_VRAM_SIZE);
    write_record(f, TILE_VRAM_ADDR, vdp.tile_vram.data(), TILE_VRAM_SIZE);
    write_record(f, PALETTE_ADDR, vdp.palette.data(), PALETTE_SIZE);
    write_record(f, OBJ_TABLE_ADDR, vdp.obj_table.data(), OBJ_TABLE_SIZE);
    std::fclose(f);
}

} // namespace Video
