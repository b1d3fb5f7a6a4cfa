/*
 * Drives the MIDI byte parser through a table of byte streams and checks the channel calls it
 * makes and the notices it logs. A recording target stands in for the synthesizer: the parser asks
 * it which channels are enabled and calls its note, program, sustain and bend handlers, and the
 * target turns each call into text. The timestamped byte queue is tested separately, for its
 * capacity limit, for reporting overflow once per run of rejections, and for delivering bytes in
 * order as the ring wraps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_traces.h"
#include "devices/sound/midi.h"

namespace {

using Sound::MidiQueue;

// Records the channel operations the parser dispatches.
struct RecordingTarget {
    // Bit n of the mask enables channel n; the table uses 1 for channel 0 only and 0xF for
    // channels 0 to 3.
    unsigned enabled_mask = 1; // channel 0 only: the single layout
    std::string calls;
    bool channel_enabled(int ch) const { return (enabled_mask >> ch) & 1; }
    void add(const char* what, int ch, int v) {
        // Calls are joined with single spaces as name, channel, colon, value; sustain's bool
        // prints as 0 or 1.
        calls += std::string(calls.empty() ? "" : " ") + what + std::to_string(ch) + ":" + std::to_string(v);
    }
    void note_on(int ch, int key) { add("on", ch, key); }
    void note_off(int ch, int key) { add("off", ch, key); }
    void program_change(int ch, int p) { add("prog", ch, p); }
    void sustain(int ch, bool on) { add("sus", ch, on); }
    void pitch_bend(int ch, int v) { add("bend", ch, v); }
};

struct ParserCase {
    const char* what;
    std::vector<uint8_t> bytes;
    unsigned enabled_mask;
    const char* calls;
    const char* log;
};

// In the bend case, high bytes 0x40, 0x7F and 0x00 become 129, 255 and 0, spreading 0 to 127
// across 0 to 255.
const ParserCase PARSER_CASES[] = {
    {"running status repeats a note-on", {0x90, 0x3C, 0x40, 0x3E, 0x40}, 1, "on0:60 on0:62", ""},
    {"velocity 0 is a note-off", {0x90, 0x3C, 0x00}, 1, "off0:60", ""},
    {"note-off ignores its velocity", {0x80, 0x3C, 0x7F}, 1, "off0:60", ""},
    {"one-byte messages repeat too", {0xC0, 0x05, 0x06}, 1, "prog0:5 prog0:6", ""},
    {"real-time byte inside a message", {0x90, 0x3C, 0xF8, 0x40}, 1, "on0:60", ""},
    {"real-time byte keeps running status", {0x90, 0x3C, 0x40, 0xFE, 0x3E, 0x40}, 1, "on0:60 on0:62", ""},
    {"sysex without its end swallows what follows", {0xF0, 0x01, 0x90, 0x3C, 0x40}, 1, "", ""},
    {"sysex end re-opens the stream", {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7, 0x90, 0x3C, 0x40}, 1, "on0:60", ""},
    {"system common ends running status", {0x90, 0x3C, 0x40, 0xF2, 0x01, 0x02, 0x3E, 0x40}, 1, "on0:60", ""},
    {"data without a status is ignored", {0x3C, 0x40, 0x90, 0x3E, 0x40}, 1, "on0:62", ""},
    {"sustain pedal at 64", {0xB0, 0x40, 0x40, 0x40, 0x3F}, 1, "sus0:1 sus0:0", ""},
    {"other control change", {0xB0, 0x07, 0x64}, 1, "", "[Sound] unhandled message CONTROL CHANGE 07 64\n"},
    {"key and channel pressure",
     {0xA0, 0x3C, 0x40, 0xD0, 0x22},
     1,
     "",
     "[Sound] unhandled message KEY PRESSURE\n[Sound] unhandled message CHANNEL PRESSURE\n"},
    {"bend uses the high byte widened to 0-255",
     {0xE0, 0x7F, 0x40, 0x00, 0x7F, 0x7F, 0x00},
     1,
     "bend0:129 bend0:255 bend0:0",
     ""},
    {"channel above 3 is consumed silently", {0x95, 0x3C, 0x40, 0xB5, 0x07, 0x64, 0x90, 0x3E, 0x40}, 0xF, "on0:62", ""},
    {"disabled channel keeps its running status", {0x91, 0x3C, 0x40, 0x3E, 0x40, 0x90, 0x3F, 0x40}, 1, "on0:63", ""},
    {"split layout with channel 3", {0x93, 0x3C, 0x40, 0x83, 0x3C, 0x00}, 0xF, "on3:60 off3:60", ""},
    {"a new status abandons an unfinished message", {0x90, 0x3C, 0x90, 0x3D, 0x40}, 1, "on0:61", ""},
};

TEST(MidiParserTest, DecodesMessagesTable) {
    // Sound tracing stays on for the whole test so that unhandled-message notices reach stdout and
    // can be compared.
    ScopedTraces traces(Log::bit(Log::SOUND));
    for (const ParserCase& c : PARSER_CASES) {
        // A fresh parser state and target for each case keep running status and sysex mode from
        // carrying over between cases.
        Sound::MidiParserState p;
        RecordingTarget target;
        target.enabled_mask = c.enabled_mask;
        testing::internal::CaptureStdout();
        for (uint8_t b : c.bytes)
            Sound::parse_midi_byte(p, target, b);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(target.calls, c.calls) << c.what;
        EXPECT_EQ(log, c.log) << c.what;
    }
}

// The queue accepts 2047 pushes and then returns false; three rejections in a row must print the
// overflow notice exactly once.
TEST(MidiQueueTest, HoldsAtMost2047BytesAndReportsOverflowOncePerRun) {
    auto q = std::make_unique<MidiQueue>();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 2047; i++)
        ASSERT_TRUE(q->push(static_cast<uint8_t>(i), i)) << i;
    EXPECT_FALSE(q->push(0xAA, 0));
    EXPECT_FALSE(q->push(0xBB, 0));
    EXPECT_FALSE(q->push(0xCC, 0));
    const std::string first_run = testing::internal::GetCapturedStdout();
    const std::string message =
        "[Sound] MIDI queue overflow, increase queue capacity or send smaller groups more often.\n";
    EXPECT_EQ(first_run, message);

    // One release makes room for one byte; the next rejection starts a new run and reports again.
    uint8_t byte;
    int32_t stamp;
    // A byte must be peeked before it is popped, and popping it frees exactly one slot.
    ASSERT_TRUE(q->peek(byte, stamp));
    q->pop();
    testing::internal::CaptureStdout();
    // The freed slot takes one byte, and the next two rejections form a new run that prints the
    // notice once more.
    EXPECT_TRUE(q->push(0xDD, 5000));
    EXPECT_FALSE(q->push(0xEE, 0));
    EXPECT_FALSE(q->push(0xEE, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
}

TEST(MidiQueueTest, ReleasesBytesInOrderWithTheirStampsAcrossTheWrap) {
    auto q = std::make_unique<MidiQueue>();
    uint8_t byte;
    int32_t stamp;
    EXPECT_FALSE(q->peek(byte, stamp));
    // Byte k carries the value k·7, truncated to 8 bits, and the stamp k·3 − 1000, so early stamps
    // are negative (byte 0 has −1000).
    int next_in = 0, next_out = 0;
    // Three passes around the ring in uneven steps.
    for (int round = 0; round < 40; round++) {
        // Round r pushes 150 + r bytes, at most 189, which always fits because each round drains
        // the queue first; over 40 rounds that totals 6780 bytes, more than 3·2048 = 6144.
        for (int i = 0; i < 150 + round; i++, next_in++)
            ASSERT_TRUE(q->push(static_cast<uint8_t>(next_in * 7), next_in * 3 - 1000));
        // The queue is drained completely each round, checking every byte and stamp in push order.
        while (q->peek(byte, stamp)) {
            ASSERT_EQ(byte, static_cast<uint8_t>(next_out * 7));
            ASSERT_EQ(stamp, next_out * 3 - 1000);
            q->pop();
            next_out++;
        }
    }
    EXPECT_EQ(next_in, next_out);
    EXPECT_GT(next_in, 3 * 2048);
}

} // namespace
