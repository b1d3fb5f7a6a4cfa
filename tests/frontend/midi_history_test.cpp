// The machine header's debugger views where they do more than copy: the MIDI history groups
// the bytes the processor sent into messages the way the synthesiser's parser reads them.
#include <gtest/gtest.h>

#include <vector>

#include "devices/sound/sound.h"
#include "machine/machine.h"

namespace {

struct Message {
    uint8_t status, d0, d1, length;
    bool operator==(const Message&) const = default;
};

std::vector<Message> history_after(const std::vector<uint8_t>& bytes) {
    Sound::initialize({}); // no firmware: the bytes are still recorded, then dropped
    for (uint8_t b : bytes)
        Sound::midi_in(b);
    std::vector<Message> out;
    for (const Machine::MidiMessage& m : Machine::midi_history())
        out.push_back({m.status, m.data[0], m.data[1], m.length});
    Sound::shutdown();
    return out;
}

TEST(MidiHistory, GroupsBytesIntoMessagesAsTheParserReadsThem) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<Message> expected;
    };
    const Case cases[] = {
        {"two-byte and one-byte messages", {0x90, 0x3C, 0x40, 0xC1, 0x05}, {{0x90, 0x3C, 0x40, 2}, {0xC1, 0x05, 0, 1}}},
        {"running status repeats the status",
         {0x91, 0x3C, 0x40, 0x3E, 0x00},
         {{0x91, 0x3C, 0x40, 2}, {0x91, 0x3E, 0x00, 2}}},
        {"real-time bytes inside a message are left out", {0x80, 0xF8, 0x3C, 0xFE, 0x10}, {{0x80, 0x3C, 0x10, 2}}},
        {"data before any status is dropped", {0x3C, 0x40, 0xE0, 0x00, 0x40}, {{0xE0, 0x00, 0x40, 2}}},
        {"an unfinished message is not shown yet", {0xB0, 0x40}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(history_after(c.bytes), c.expected) << c.what;
}

TEST(MidiHistory, KeepsOnlyTheLastMessages) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 100; i++) // 300 bytes: more than the ring holds
        bytes.insert(bytes.end(), {0x90, static_cast<uint8_t>(i), 0x40});
    const std::vector<Message> h = history_after(bytes);
    ASSERT_EQ(h.size(), static_cast<size_t>(Machine::MIDI_HISTORY));
    EXPECT_EQ(h.back(), (Message{0x90, 99, 0x40, 2}));
    EXPECT_EQ(h.front(), (Message{0x90, 100 - Machine::MIDI_HISTORY, 0x40, 2}));
}

} // namespace
