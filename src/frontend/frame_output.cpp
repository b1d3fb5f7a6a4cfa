#include "frontend/frame_output.h"

#include <cstdio>

#include "frontend/host_formats.h"
#include "machine/machine.h"

namespace FrameOutput {

namespace {

constexpr uint32_t BMP_HEADER_SIZE = 54; // 14-byte file header + 40-byte information header
constexpr uint32_t BMP_INFO_SIZE = 40;
constexpr uint32_t BMP_ROW_BYTES = Machine::FRAME_WIDTH * 2;
constexpr uint32_t BMP_FILE_SIZE = BMP_HEADER_SIZE + BMP_ROW_BYTES * Machine::FRAME_HEIGHT; // 122934

using HostFormats::put_le16;
using HostFormats::put_le32;

} // namespace

void write_bmp(const std::string& path, const uint16_t* frame) {
    static_assert(BMP_FILE_SIZE == 122934);
    uint8_t header[BMP_HEADER_SIZE] = {'B', 'M'};
    put_le32(header + 2, BMP_FILE_SIZE);
    put_le32(header + 10, BMP_HEADER_SIZE); // pixel data offset
    put_le32(header + 14, BMP_INFO_SIZE);
    put_le32(header + 18, Machine::FRAME_WIDTH);
    put_le32(header + 22, Machine::FRAME_HEIGHT); // positive: rows bottom-up
    put_le16(header + 26, 1);                   // planes
    put_le16(header + 28, 16);                  // bits per pixel; compression, sizes and colours stay 0

    // The frame's pixel layout is the bitmap's 16-bit one (5 bits each, red from bit 10 down).
    std::vector<uint8_t> rows(BMP_ROW_BYTES * Machine::FRAME_HEIGHT);
    uint8_t* out = rows.data();
    for (int y = Machine::FRAME_HEIGHT - 1; y >= 0; y--)
        for (int x = 0; x < Machine::FRAME_WIDTH; x++, out += 2)
            put_le16(out, frame[y * Machine::FRAME_WIDTH + x]);

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(header, 1, sizeof header, f);
    std::fwrite(rows.data(), 1, rows.size(), f);
    std::fclose(f);
}

void write_dump(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace FrameOutput
