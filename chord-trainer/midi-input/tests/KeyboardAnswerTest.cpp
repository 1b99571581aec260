// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "KeyboardAnswer.h"

namespace triadora {
namespace {

// Feeds sequences of key and pedal events to a KeyboardAnswer and compares the step returned for
// each: a key that starts an answer, one that joins it, or nothing. A table row pairs events with
// the steps expected at the same index, and EventOf turns the row's short notation into the
// NoteEvent that Take receives. Each row gets a KeyboardAnswer of its own, since a step depends on
// what earlier events left held. A second test covers LetGo, which empties that state at once.
enum What { Down, Up, PedalDown, PedalUp };

// The defaults let a row name only what matters to it: {PedalDown} alone is controller 64 on
// channel 0 of source 1. For a pedal event the key holds the controller number, so a row that sets
// the pedal's source repeats the 64.
struct Played {
    What what;
    std::uint8_t key = 64;
    std::uint8_t channel = 0;
    std::uint16_t source = 1;
};

using Step = KeyboardAnswer::Step;
constexpr Step Restart(std::uint8_t key) { return {true, key}; }
constexpr Step Joins(std::uint8_t key) { return {false, key}; }
// Expected for every release and pedal move, and for keys outside 21 to 108.
constexpr Step Nothing{};

// {PedalUp} becomes key 64, velocity 0, on false, channel 0, pedal true, source 1. Presses all get
// velocity 90, so no expected step depends on how hard a key is struck.
NoteEvent EventOf(const Played& p) {
    const bool on = p.what == Down || p.what == PedalDown;
    const bool pedal = p.what == PedalDown || p.what == PedalUp;
    return {p.key, on ? std::uint8_t{90} : std::uint8_t{0}, on, p.channel, pedal, p.source};
}

TEST(KeyboardAnswer, StepsOfPlaying) {
    struct Case {
        const char* what;
        std::vector<Played> played;
        std::vector<Step> steps;
    };
    // In the row where the pedal is lifted with a key still down, 48 is released under the pedal
    // and stays held, so 52 joins. PedalUp drops 48, but 52 is down, so 55 joins; once 52 is up,
    // 55 alone keeps the answer open and 60 joins. Channel and source count as part of a held key:
    // 60 pressed on channels 0 and 1 needs both releases before 72 restarts.
    const Case cases[] = {
        {"a chord pressed together",
         {{Down, 60}, {Down, 64}, {Down, 67}, {Up, 60}, {Up, 64}, {Up, 67}},
         {Restart(60), Joins(64), Joins(67), Nothing, Nothing, Nothing}},
        {"a chord played as an arpeggio, each key held",
         {{Down, 48}, {Down, 52}, {Up, 48}, {Down, 55}, {Up, 52}, {Up, 55}},
         {Restart(48), Joins(52), Nothing, Joins(55), Nothing, Nothing}},
        {"keys played one after another: each starts anew",
         {{Down, 60}, {Up, 60}, {Down, 64}, {Up, 64}},
         {Restart(60), Nothing, Restart(64), Nothing}},
        // The window may have taken it off the answer meanwhile ("Готово", the mouse).
        {"a key released and pressed again while others are down joins again",
         {{Down, 60}, {Down, 64}, {Up, 64}, {Down, 64}},
         {Restart(60), Joins(64), Nothing, Joins(64)}},
        {"a stray note-off changes nothing and does not end a held chord",
         {{Up, 70}, {Down, 60}, {Up, 61}, {Down, 64}},
         {Nothing, Restart(60), Nothing, Joins(64)}},
        {"the same key on two channels: up only when both are",
         {{Down, 60, 0}, {Down, 60, 1}, {Up, 60, 0}, {Down, 67, 0}, {Up, 67, 0}, {Up, 60, 1},
          {Down, 72, 2}},
         {Restart(60), Joins(60), Nothing, Joins(67), Nothing, Nothing, Restart(72)}},
        {"the same key on two sources: up only when both are",
         {{Down, 71, 0, 1}, {Down, 71, 0, 2}, {Up, 71, 0, 2}, {Down, 74, 0, 2}},
         {Restart(71), Joins(71), Nothing, Joins(74)}},
        {"a source's note-off does not let go another source's key",
         {{Down, 71, 0, 1}, {Up, 71, 0, 2}, {Down, 74, 0, 2}},
         {Restart(71), Nothing, Joins(74)}},
        {"keys off the piano neither start nor join an answer",
         {{Down, 20}, {Up, 20}, {Down, 60}, {Down, 109}, {Up, 60}, {Up, 109}, {Down, 127},
          {Down, 21}, {Down, 108}},
         {Nothing, Nothing, Restart(60), Nothing, Nothing, Nothing, Nothing, Restart(21),
          Joins(108)}},
        {"a chord played broken with the pedal down is one answer",
         {{PedalDown}, {Down, 48}, {Up, 48}, {Down, 52}, {Up, 52}, {Down, 55}, {Up, 55}},
         {Nothing, Restart(48), Nothing, Joins(52), Nothing, Joins(55), Nothing}},
        {"the pedal lifted lets its keys go; a key still down stays",
         {{PedalDown}, {Down, 48}, {Up, 48}, {Down, 52}, {PedalUp}, {Down, 55}, {Up, 52},
          {Down, 60}},
         {Nothing, Restart(48), Nothing, Joins(52), Nothing, Joins(55), Nothing, Joins(60)}},
        {"the pedal lifted with no key down: the next key starts anew",
         {{PedalDown}, {Down, 48}, {Up, 48}, {PedalUp}, {Down, 52}},
         {Nothing, Restart(48), Nothing, Nothing, Restart(52)}},
        {"the pedal pressed after a release does not bring the key back",
         {{Down, 48}, {Up, 48}, {PedalDown}, {Down, 52}},
         {Restart(48), Nothing, Nothing, Restart(52)}},
        {"a pedal holds its own source's keys only",
         {{PedalDown, 64, 0, 2}, {Down, 48, 0, 1}, {Up, 48, 0, 1}, {Down, 52, 0, 1}},
         {Nothing, Restart(48), Nothing, Restart(52)}},
    };
    for (const Case& c : cases) {
        KeyboardAnswer answer;
        // Checked first because the loop indexes steps by positions in played.
        ASSERT_EQ(c.played.size(), c.steps.size()) << c.what;
        for (std::size_t i = 0; i < c.played.size(); ++i) {
            EXPECT_EQ(answer.Take(EventOf(c.played[i])), c.steps[i]) << c.what << ", event " << i;
        }
    }
}

// No source left: what was held is forgotten, and the next key starts a new answer.
TEST(KeyboardAnswer, LetGoForgetsWhatIsHeld) {
    KeyboardAnswer answer;
    answer.Take(EventOf({PedalDown}));
    answer.Take(EventOf({Down, 60}));
    answer.Take(EventOf({Down, 64, 0, 2}));
    answer.Take(EventOf({Up, 60}));
    // By now 60 is held only by source 1's pedal and 64 by its key on source 2, so LetGo has both
    // kinds of hold to clear, on two sources.
    ASSERT_FALSE(answer.AllKeysUp());
    answer.LetGo();
    EXPECT_TRUE(answer.AllKeysUp());
    EXPECT_EQ(answer.Take(EventOf({Down, 67})), Restart(67));
    // This release leaves nothing held; a pedal still remembered would keep 67 and make 69 join.
    EXPECT_EQ(answer.Take(EventOf({Up, 67})), Nothing);
    EXPECT_EQ(answer.Take(EventOf({Down, 69})), Restart(69)) << "the pedal was forgotten too";
}

}  // namespace
}  // namespace triadora
