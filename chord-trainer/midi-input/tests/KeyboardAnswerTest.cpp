// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "KeyboardAnswer.h"

namespace triadora {
namespace {

// Plays sequences of key events into a KeyboardAnswer and checks the step returned for them and
// the answer left at the end. The first test runs a table of cases, each pairing the keys played
// with one expected step per event. The other two call Clear and ReleaseAll with keys still down,
// then press another key to see whether it joins or restarts.
struct Played {
    bool down;
    std::uint8_t key;
    std::uint8_t channel = 0;
};

using Step = KeyboardAnswer::Step;
// A restart carries its key too: the set has just been cleared, so inserting the key always
// succeeds.
constexpr Step Restart(std::uint8_t key) { return {true, key}; }
constexpr Step Joins(std::uint8_t key) { return {false, key}; }
constexpr Step Nothing{};

TEST(KeyboardAnswer, StepsOfPlaying) {
    struct Case {
        const char* what;
        std::vector<Played> played;
        std::vector<Step> steps;
        std::set<std::uint8_t> answer;
    };
    // In the two-channel case, key 60 takes slot 60 on channel 0 and slot 188 on channel 1. After
    // the first release slot 188 is still set, so 67 joins; once that is released too, 72
    // restarts.
    const Case cases[] = {
        {"a chord pressed together",
         {{true, 60}, {true, 64}, {true, 67}, {false, 60}, {false, 64}, {false, 67}},
         {Restart(60), Joins(64), Joins(67), Nothing, Nothing, Nothing},
         {60, 64, 67}},
        {"a chord played as an arpeggio, each key held",
         {{true, 48}, {true, 52}, {false, 48}, {true, 55}, {false, 52}, {false, 55}},
         {Restart(48), Joins(52), Nothing, Joins(55), Nothing, Nothing},
         {48, 52, 55}},
        {"keys played one after another: each starts anew",
         {{true, 60}, {false, 60}, {true, 64}, {false, 64}},
         {Restart(60), Nothing, Restart(64), Nothing},
         {64}},
        {"a key pressed again while others are down stays",
         {{true, 60}, {true, 64}, {false, 64}, {true, 64}},
         {Restart(60), Joins(64), Nothing, Nothing},
         {60, 64}},
        {"a repeated note-on of a held key changes nothing",
         {{true, 60}, {true, 60}},
         {Restart(60), Nothing},
         {60}},
        {"a stray note-off changes nothing and does not end a held chord",
         {{false, 70}, {true, 60}, {false, 61}, {true, 64}},
         {Nothing, Restart(60), Nothing, Joins(64)},
         {60, 64}},
        {"the same key on two channels: up only when both are",
         {{true, 60, 0}, {true, 60, 1}, {false, 60, 0}, {true, 67, 0}, {false, 67, 0},
          {false, 60, 1}, {true, 72, 2}},
         {Restart(60), Nothing, Nothing, Joins(67), Nothing, Nothing, Restart(72)},
         {72}},
        {"channels share the answer",
         {{true, 60, 3}, {true, 64, 9}},
         {Restart(60), Joins(64)},
         {60, 64}},
    };
    for (const Case& c : cases) {
        KeyboardAnswer answer;
        // Keeps the loop below from indexing past the end of steps. A mismatch leaves the whole
        // test, so later cases do not run.
        ASSERT_EQ(c.played.size(), c.steps.size()) << c.what;
        for (std::size_t i = 0; i < c.played.size(); ++i) {
            const Played& p = c.played[i];
            // Take does not read the velocity; 90 and 0 just keep the event within NoteEvent's own
            // rules.
            const NoteEvent event{p.key, p.down ? std::uint8_t{90} : std::uint8_t{0}, p.down,
                                  p.channel};
            const Step step = answer.Take(event);
            EXPECT_EQ(step.restart, c.steps[i].restart) << c.what << ", event " << i;
            EXPECT_EQ(step.joins, c.steps[i].joins) << c.what << ", event " << i;
        }
        EXPECT_EQ(answer.Answer(), c.answer) << c.what;
    }
}

// A restart depends on the held slots, not on the answer being empty, so Clear alone must not make
// the next key restart.
TEST(KeyboardAnswer, ClearForANewTaskWhileKeysAreHeld) {
    KeyboardAnswer answer;
    answer.Take({60, 90, true, 0});
    answer.Take({64, 90, true, 0});
    answer.Clear();
    EXPECT_TRUE(answer.Answer().empty());
    EXPECT_FALSE(answer.AllKeysUp());
    // Still held: a key already in the old answer now joins the new one.
    EXPECT_EQ(answer.Take({64, 90, true, 0}), Joins(64));
    // Key 64 was pressed twice but has a single slot on channel 0, so one release is enough to
    // free it.
    answer.Take({60, 0, false, 0});
    answer.Take({64, 0, false, 0});
    EXPECT_TRUE(answer.AllKeysUp());
    EXPECT_EQ(answer.Take({67, 90, true, 0}), Restart(67));
}

// A keyboard gone with keys down: each held key of each channel is let go once, and the next
// key pressed starts a new answer.
TEST(KeyboardAnswer, ReleaseAllLetsGoWhatIsHeld) {
    KeyboardAnswer answer;
    answer.Take({60, 90, true, 0});
    answer.Take({64, 90, true, 0});
    answer.Take({64, 90, true, 9});
    // Released before ReleaseAll, so 60 gets no second note-off below, though it remains in the
    // answer.
    answer.Take({60, 0, false, 0});
    const std::vector<NoteEvent> offs = answer.ReleaseAll();
    // The order is that of the slots: 64 on channel 0 is slot 64, on channel 9 it is 9 * 128 + 64
    // = 1216.
    EXPECT_EQ(offs, (std::vector<NoteEvent>{{64, 0, false, 0}, {64, 0, false, 9}}));
    EXPECT_TRUE(answer.AllKeysUp());
    EXPECT_EQ(answer.Answer(), (std::set<std::uint8_t>{60, 64})) << "the answer stays";
    // The first call emptied the held slots, so a second one has nothing left to let go.
    EXPECT_TRUE(answer.ReleaseAll().empty());
    EXPECT_EQ(answer.Take({67, 90, true, 0}), Restart(67));
}

}  // namespace
}  // namespace triadora
