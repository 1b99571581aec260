// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "NoteEvent.h"

namespace triadora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks how ParseNoteEvent turns one raw MIDI message into a NoteEvent or into nothing. A table
// compares hand-written messages with whole events built by On, Off and Pedal. Then random bytes
// are parsed, and an event that comes out is checked against the bytes it came from. The table
// fixes which messages must be accepted; the random run catches events that should not exist or
// that carry wrong values.
NoteEvent On(std::uint8_t key, std::uint8_t velocity, std::uint8_t channel) {
    return {key, velocity, true, channel};
}
// The velocity is 0 whatever the message carried: {0x80, 60, 64} has release velocity 64 and is
// still expected as Off(60, 0).
NoteEvent Off(std::uint8_t key, std::uint8_t channel) {
    return {key, 0, false, channel};
}
// The key is the controller number, and the velocity is 127 or 0 rather than the value received:
// {0xB3, 64, 64} is expected as Pedal(true, 3), with velocity 127.
NoteEvent Pedal(bool down, std::uint8_t channel) {
    return {64, down ? std::uint8_t{127} : std::uint8_t{0}, down, channel, true};
}

TEST(ParseNoteEvent, Messages) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::optional<NoteEvent> event;
    };
    // The descriptions count channels from 1, the events from 0: the low four bits of 0x99 are 9,
    // described as channel 10.
    const Case cases[] = {
        {"note-on, channel 1", {0x90, 60, 100}, On(60, 100, 0)},
        {"note-on, channel 10", {0x99, 36, 1}, On(36, 1, 9)},
        {"note-on, channel 16, extremes", {0x9F, 127, 127}, On(127, 127, 15)},
        {"note-on, key 0", {0x93, 0, 64}, On(0, 64, 3)},
        {"note-off with release velocity", {0x80, 60, 64}, Off(60, 0)},
        {"note-off, channel 16", {0x8F, 72, 0}, Off(72, 15)},
        {"note-on with velocity 0 is a note-off", {0x95, 64, 0}, Off(64, 5)},
        {"running status: data bytes alone", {60, 100}, std::nullopt},
        {"running status: three data bytes", {60, 100, 0}, std::nullopt},
        {"clock", {0xF8}, std::nullopt},
        {"active sensing", {0xFE}, std::nullopt},
        {"start, stop, reset", {0xFA}, std::nullopt},
        {"sysex", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, std::nullopt},
        {"sysex as long as a note", {0xF0, 0x7D, 0xF7}, std::nullopt},
        {"song position", {0xF2, 0x10, 0x20}, std::nullopt},
        {"sustain pedal down", {0xB0, 64, 127}, Pedal(true, 0)},
        {"sustain pedal half way counts as down", {0xB3, 64, 64}, Pedal(true, 3)},
        {"sustain pedal up", {0xBF, 64, 63}, Pedal(false, 15)},
        {"another controller", {0xB0, 7, 100}, std::nullopt},
        {"sustain pedal without its value", {0xB0, 64}, std::nullopt},
        {"polyphonic aftertouch", {0xA0, 60, 50}, std::nullopt},
        {"program change", {0xC0, 5}, std::nullopt},
        {"pitch bend", {0xE0, 0, 64}, std::nullopt},
        {"empty", {}, std::nullopt},
        {"note-on without data", {0x90}, std::nullopt},
        {"note-on without velocity", {0x90, 60}, std::nullopt},
        {"note-off without velocity", {0x80, 60}, std::nullopt},
        {"note-on followed by more", {0x90, 60, 100, 64}, std::nullopt},
        {"two note-ons in one message", {0x90, 60, 100, 0x90, 64, 100}, std::nullopt},
        {"key out of range", {0x90, 0x80, 100}, std::nullopt},
        {"velocity out of range", {0x90, 60, 0xFF}, std::nullopt},
        {"note-off with a status byte for key", {0x80, 0x90, 0}, std::nullopt},
        {"realtime byte inside a note", {0x90, 0xF8, 60}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseNoteEvent(c.bytes), c.event) << c.what;
}

// Whatever arrives, the parser returns an event only for a whole note message, and the event
// says what the bytes say.
TEST(ParseNoteEvent, RandomBytes) {
    // The fixed seed repeats the same messages on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20240521);
    std::uniform_int_distribution<int> length(0, 6);
    // Drawn as int and narrowed later, because the standard does not allow
    // uniform_int_distribution over 8-bit types.
    std::uniform_int_distribution<int> byte(0, 255);
    int events = 0;
    for (int i = 0; i < 200000; ++i) {
        Bytes bytes(static_cast<std::size_t>(length(random)));
        for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
        // A third of them shaped as a note message, so that events come out at all.
        if (i % 3 == 0 && bytes.size() == 3) bytes[0] = static_cast<std::uint8_t>(0x80 | (bytes[0] & 0x1F));
        const auto event = ParseNoteEvent(bytes);
        if (!event) continue;
        ++events;
        ASSERT_EQ(bytes.size(), 3U);
        // Pedal events leave the loop here, since their status byte, 0xB0 to 0xBF, would fail the
        // note checks below.
        if (event->pedal) {
            ASSERT_EQ(bytes[0] & 0xF0, 0xB0);
            ASSERT_EQ(bytes[1], 64);
            ASSERT_EQ(event->on, bytes[2] >= 64 && bytes[2] < 0x80);
            continue;
        }
        ASSERT_TRUE(bytes[0] >= 0x80 && bytes[0] <= 0x9F) << int{bytes[0]};
        ASSERT_EQ(event->channel, bytes[0] & 0x0F);
        ASSERT_EQ(event->key, bytes[1]);
        ASSERT_LE(event->key, 127);
        ASSERT_EQ(event->on, bytes[0] >= 0x90 && bytes[2] > 0);
        ASSERT_EQ(event->velocity, event->on ? bytes[2] : 0);
        ASSERT_LE(event->velocity, 127);
    }
    // Guards against a run that checks next to nothing. About 200000 / 3 / 7, or 9500, messages
    // get a note status, and a quarter of those have both data bytes below 0x80, so some 2400
    // events are expected from them alone.
    EXPECT_GT(events, 1000);
}

}  // namespace
}  // namespace triadora
