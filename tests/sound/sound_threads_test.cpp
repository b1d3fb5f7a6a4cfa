// The two threads of the sound path: the emulation thread pushes MIDI bytes, advances the time
// reference and writes control words while the audio thread renders. Meant to run under
// ThreadSanitizer as well as normally.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/timing.h"
#include "devices/sound/midi.h"
#include "devices/sound/sound.h"
#include "devices/sound/upd937.h"
#include "devices/sound/sample_ring.h"
#include "sound_test_image.h"

namespace {

TEST(SoundThreads, MidiQueueDeliversEveryByteInOrderAcrossThreads) {
    auto q = std::make_unique<Sound::MidiQueue>();
    constexpr int COUNT = 200000;
    std::thread consumer([&] {
        int expected = 0;
        uint8_t byte;
        int32_t stamp;
        while (expected < COUNT) {
            if (!q->peek(byte, stamp)) {
                std::this_thread::yield();
                continue;
            }
            ASSERT_EQ(byte, static_cast<uint8_t>(expected * 13));
            ASSERT_EQ(stamp, expected);
            q->pop();
            expected++;
        }
    });
    testing::internal::CaptureStdout(); // overflow lines while the consumer lags
    for (int i = 0; i < COUNT;) {
        if (q->push(static_cast<uint8_t>(i * 13), i))
            i++;
        else
            std::this_thread::yield();
    }
    consumer.join();
    testing::internal::GetCapturedStdout();
}

TEST(SoundThreads, SampleRingDeliversEveryFrameInOrderAcrossThreads) {
    Sound::SampleRing ring(256);
    constexpr uint32_t COUNT = 300000;
    std::thread producer([&] {
        float chunk[2 * 37];
        for (uint32_t sent = 0; sent < COUNT;) {
            uint32_t n = std::min<uint32_t>(37, COUNT - sent);
            for (uint32_t i = 0; i < n; i++)
                chunk[2 * i] = static_cast<float>(sent + i), chunk[2 * i + 1] = -static_cast<float>(sent + i);
            for (uint32_t pushed = 0; pushed < n;) { // retry what did not fit (the audio thread would drop it)
                uint32_t k = ring.push(chunk + 2 * pushed, n - pushed);
                pushed += k;
                if (k == 0)
                    std::this_thread::yield();
            }
            sent += n;
        }
    });
    float out[2 * 100];
    uint32_t received = 0;
    while (received < COUNT) {
        uint32_t n = ring.pop(out, 100);
        if (n == 0)
            std::this_thread::yield();
        for (uint32_t i = 0; i < n; i++, received++) {
            ASSERT_EQ(out[2 * i], static_cast<float>(received));
            ASSERT_EQ(out[2 * i + 1], -static_cast<float>(received));
        }
    }
    producer.join();
}

// The sound path's own entry points on two threads: the audio callback renders on one while the
// emulation side runs the scheduler (time reference), pushes MIDI, writes control words and mutes.
TEST(SoundThreads, EmulationAndAudioThreadsShareOnlyTheSoundPathState) {
    int32_t cycles = 0;
    Timing::initialize();
    Timing::register_timer(&cycles, [&] { cycles = 0; });
    Sound::set_output_options({true});
    testing::internal::CaptureStdout();
    Sound::initialize(SoundTestImage::constant(1000, -1000));
    Sound::Upd937* chip = Sound::get_chip();
    ASSERT_NE(chip, nullptr);

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> buffer(2 * 256);
        while (!stop.load())
            Sound::pull(buffer.data(), static_cast<int>(buffer.size() / 2));
    });

    Sound::write16(0x04080000, 0x0020);
    for (int step = 0; step < 4000; step++) {
        Timing::run_timer(static_cast<int32_t>(Timing::calc_slice_length()));
        if (step % 64 == 0) {
            uint8_t key = static_cast<uint8_t>(0x30 + step % 24);
            for (uint8_t b : {uint8_t(0x90), key, uint8_t(0x40), uint8_t(0x80), key, uint8_t(0x00)})
                Sound::midi_in(b);
        }
        if (step % 500 == 0)
            Sound::write16(0x04080000, step % 1000 ? 0x00C0 : 0x0120); // levels only: no edges after the start
        if (step % 1200 == 0)
            Sound::set_mute(step % 2400 != 0);
    }
    for (uint8_t b : {0x90, 0x55, 0x40})
        Sound::midi_in(b);
    // Let the output pass every stamp (two buffers ahead at most), then stop the audio thread.
    int32_t last_stamp = chip->timeref_target;
    while (static_cast<int32_t>(static_cast<uint32_t>(chip->sample_count.load()) - static_cast<uint32_t>(last_stamp)) <
           64)
        std::this_thread::yield();
    stop = true;
    audio.join();
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(chip->midi_queue.read_pos.load(), chip->midi_queue.write_pos.load());
    int held = 0;
    for (const auto& v : chip->synth->voices)
        held += v.gate && v.key == 0x55;
    EXPECT_EQ(held, 2);
    Sound::shutdown();
    Sound::set_output_options({});
    Timing::shutdown();
}

} // namespace
