#pragma once
// A blank video chip for renderer tests: every field and memory zero, the frame allocated,
// notices forgotten. Tests set `vdp` fields and memories directly and read `line_index` and
// `frame` back.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/endian.h"
#include "base/log.h"
#include "devices/video/render.h"
#include "devices/video/video.h"

namespace render_test {

using Video::vdp;

struct RenderTest : ::testing::Test {
    void SetUp() override {
        auto blank = std::make_unique<Video::State>(); // too big for the stack
        vdp = *blank;
        vdp.frame.assign(Video::FRAME_PIXELS, 0);
        Log::reset_notices();
    }

    static uint8_t a(int x) { return vdp.line_index[Video::SCREEN_A][x]; }
    static uint8_t b(int x) { return vdp.line_index[Video::SCREEN_B][x]; }
    static uint16_t pixel(int row, int x) { return vdp.frame[row * Video::FRAME_WIDTH + x]; }

    static void set_colour(int index, uint16_t colour) { store_be16(&vdp.palette[2 * index], colour); }

    // Object entry k: x, 9-bit y, size code, tile, and the flip / palette select bits 12-15.
    static void set_obj(int k, int x, int y, int size, int tile, uint32_t attr = 0) {
        uint32_t e = (static_cast<uint32_t>(tile) << 24) | (static_cast<uint32_t>(y & 0xFF) << 16) | attr |
                     (static_cast<uint32_t>(size) << 10) | (static_cast<uint32_t>((y >> 8) & 1) << 9) |
                     static_cast<uint32_t>(x & 0x1FF);
        store_be32(&vdp.obj_table[4 * k], e);
    }

    // Runs `body` with standard output captured and returns what it printed.
    template <class F>
    static std::string printed(F body) {
        ::testing::internal::CaptureStdout();
        body();
        return ::testing::internal::GetCapturedStdout();
    }

    static int count_lines(const std::string& s) {
        int n = 0;
        for (char c : s)
            n += c == '\n';
        return n;
    }
};

} // namespace render_test
