// One field list, walked by the writer and the reader: every kind of field comes back as it was
// written, at the width its type gives, and the reader refuses what the list's ranges and
// checks forbid.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/state_fields.h"

namespace {

struct Flags {
    bool on = false;
    uint8_t level = 0;
};

struct Record {
    bool flag = false;
    uint8_t byte = 0;
    uint16_t half = 0;
    int32_t word = 0;
    uint64_t wide = 0;
    float gain = 0;
    std::array<uint8_t, 3> bytes{};
    uint16_t pair[2] = {};
    std::array<std::array<int32_t, 2>, 2> grid{};
    uint8_t mode = 0; // 3 bits
    int16_t bend = 0;
    Timing::EventHandle event;
    Flags flags;
    std::vector<uint16_t> picture;
    std::vector<int32_t> queue;
};

template <class V> void visit_fields(V& v, Record& r) {
    v(r.flag);
    v(r.byte);
    v(r.half);
    v(r.word);
    v(r.wide);
    v(r.gain);
    v(r.bytes);
    v(r.pair);
    v(r.grid, -10, 10, "grid cell");
    v.bits(r.mode, 3, "mode");
    v(r.bend, -128, 127, "bend");
    v.event(r.event, "event");
    v.packed(
        r.flags, [](const Flags& f) { return static_cast<uint8_t>(f.level << 1 | f.on); },
        [](uint8_t b) {
            return Flags{static_cast<bool>(b & 1), static_cast<uint8_t>(b >> 1)};
        });
    v.fixed(r.picture, 3);
    v.check(r.picture[0] != 0xDEAD, "dead picture");
    v.count(r.queue, 4, "queue length");
    for (int32_t& x : r.queue)
        v(x);
}

Record sample() {
    Record r;
    r.flag = true;
    r.byte = 0xAB;
    r.half = 0x1234;
    r.word = -2;
    r.wide = 0x0102030405060708ull;
    r.gain = 0.5f;
    r.bytes = {1, 2, 3};
    r.pair[0] = 0xBEEF;
    r.pair[1] = 7;
    r.grid = {{{-10, 3}, {4, 10}}};
    r.mode = 5;
    r.bend = -128;
    r.event = Timing::EventHandle{12};
    r.flags = {true, 9};
    r.picture = {0x7FFF, 0, 0x1F};
    r.queue = {5, -6};
    return r;
}

std::vector<uint8_t> write(Record r) {
    SaveState::Writer w;
    SaveState::FieldWriter v(w);
    visit_fields(v, r);
    return w.bytes;
}

// The reader's verdict on `bytes`: "" when it took them all.
std::string read(const std::vector<uint8_t>& bytes, Record& out) {
    SaveState::Reader r(bytes.data(), bytes.size());
    SaveState::FieldReader v(r);
    visit_fields(v, out);
    if (r.ok() && r.left() != 0)
        return "bytes left";
    return r.ok() ? "" : r.error();
}

TEST(StateFields, WhatTheWriterPutsTheReaderTakesBackAtEachTypesWidth) {
    const std::vector<uint8_t> bytes = write(sample());
    // 1+1+2+4+8+4 scalars, 3 bytes, 2 x 2, 4 x 4 grid, 1 mode, 2 bend, 8 event, 1 packed,
    // 3 x 2 picture, 4 count + 2 x 4 queue.
    EXPECT_EQ(bytes.size(), 20u + 3 + 4 + 16 + 1 + 2 + 8 + 1 + 6 + 4 + 8);
    EXPECT_EQ(bytes[0], 1);                  // a flag is one byte
    EXPECT_EQ(bytes[2], 0x34);               // little-endian
    EXPECT_EQ(bytes.at(20 + 3 + 4 + 16), 5); // the mode after the grid
    Record back;
    ASSERT_EQ(read(bytes, back), "");
    EXPECT_EQ(write(back), bytes);
    EXPECT_EQ(back.flags.level, 9);
    EXPECT_EQ(back.queue, (std::vector<int32_t>{5, -6}));
}

TEST(StateFields, TheReaderRefusesWhatTheListForbids) {
    const size_t grid_at = 20 + 3 + 4, mode_at = grid_at + 16, event_at = mode_at + 3;
    const size_t picture_at = event_at + 9, count_at = picture_at + 6;
    struct Case {
        size_t at;
        std::vector<uint8_t> value;
        const char* reason;
    };
    const Case cases[] = {
        {0, {2}, "a flag holds 2"},
        {grid_at + 12, {11, 0, 0, 0}, "grid cell out of range (11)"}, // the last cell of the nested array
        {mode_at, {8}, "mode out of range (8)"},
        {mode_at + 1, {0x7F, 0xFF}, "bend out of range (-129)"},
        {event_at, {1, 0x10, 0, 0, 0, 0, 0, 0}, "event out of range (4097)"},
        {picture_at, {0xAD, 0xDE}, "dead picture"},
        {count_at, {5, 0, 0, 0}, "queue length out of range (5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<uint8_t> bad = write(sample());
        std::copy(c.value.begin(), c.value.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
        Record out;
        EXPECT_EQ(read(bad, out), c.reason);
    }
    std::vector<uint8_t> shorter = write(sample());
    shorter.pop_back();
    Record out;
    EXPECT_EQ(read(shorter, out), "truncated");
}

} // namespace
