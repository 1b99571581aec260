// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Chords.h"
#include "RecordingMidiOutput.h"
#include "play.h"

using namespace std::chrono_literals;
using notation::TChord;
using notation::TNote;
using triadora::MidiError;
using triadora::RecordingMidiOutput;
using Message = RecordingMidiOutput::Message;

namespace {

// Drives the play unit against a recording device and compares the exact messages that come out,
// in order. The fixture hands the recorder over to the play unit and keeps a plain pointer to read
// it by, so the recorder lives only until End or the next Start. The tests cover order and hold
// time, freeing of the device, equal pitches, velocity, and failures at the open, a note-on and a
// note-off.
constexpr int C4 = 35, E4 = 37, F4 = 38, G4 = 39;

// Takes a staff position, seven to the octave, not a MIDI key: C4 is 35 = 5 * 7 and sounds as key
// 60 = 5 * 12, while E4, two positions up, is key 64.
TNote At(int diatonic, int accidental = 0) {
    TNote n;
    n.SetDiatonic(static_cast<std::uint8_t>(diatonic));
    n.SetAccidental(accidental);
    return n;
}

// The time stays empty because Message's comparison ignores it.
Message On(int pitch, int velocity = 64) {
    return {0x90, static_cast<std::uint8_t>(pitch), static_cast<std::uint8_t>(velocity), {}};
}
Message Off(int pitch, int velocity = 64) {
    return {0x80, static_cast<std::uint8_t>(pitch), static_cast<std::uint8_t>(velocity), {}};
}

// The play unit driving a recorder, with the velocity the main form sets.
class PlayUnit : public ::testing::Test {
protected:
    void SetUp() override { StartWith(std::make_unique<RecordingMidiOutput>()); }
    void TearDown() override { triadora::play::End(); }

    void StartWith(std::unique_ptr<RecordingMidiOutput> device) {
        // The pointer has to be taken before the move empties the unique_ptr.
        device_ = device.get();
        triadora::play::Start(std::move(device));
        // Start does not touch the velocity, so a value left by an earlier test is overwritten
        // here.
        triadora::play::SetVelocity(64);
    }

    // C, E, G added out of order: chord order is by staff position.
    static TChord CMajor() {
        TChord chord;
        chord.Add(At(G4));
        chord.Add(At(C4));
        chord.Add(At(E4));
        return chord;
    }

    RecordingMidiOutput* device_ = nullptr;
};

}  // namespace

TEST_F(PlayUnit, ChordGoesOutAsNoteOnsHoldAndNoteOffsInChordOrder) {
    EXPECT_EQ(device_->OpenCount(), 1);
    triadora::play::PlayChord(CMajor());

    const std::vector<Message>& sent = device_->Messages();
    ASSERT_EQ(sent, (std::vector<Message>{On(60), On(64), On(67), Off(60), Off(64), Off(67)}));
    // From the last note-on to the first note-off lies the default hold of 1000 ms; sleep_for may
    // run longer but not shorter, hence a lower bound alone.
    EXPECT_GE(sent[3].Time - sent[2].Time, 1000ms);
    EXPECT_TRUE(device_->SoundingKeys().empty());
}

TEST(PlayUnitLifetime, EndClosesAndFreesTheDevice) {
    // Counts outside the device, which End frees.
    struct Counted : RecordingMidiOutput {
        explicit Counted(int& closes) : closes_(closes) {}
        void Close() override { ++closes_; }
        int& closes_;
    };
    int closes = 0;
    triadora::play::Start(std::make_unique<Counted>(closes));
    triadora::play::End();
    EXPECT_EQ(closes, 1);
    // With the device gone, a note has nowhere to go and throws.
    EXPECT_THROW(triadora::play::NoteOn(60), MidiError);
}

TEST_F(PlayUnit, NotesOfEqualPitchAreEachSwitchedOnAndOff) {
    TChord chord;
    chord.Add(At(F4));
    // E4 is key 64 and the sharp raises it to 65, which is also F4.
    chord.Add(At(E4, 1));  // E sharp, the same key as F
    triadora::play::PlayChord(chord, 0ms);
    EXPECT_EQ(device_->Messages(),
              (std::vector<Message>{On(65), On(65), Off(65), Off(65)}));
}

TEST_F(PlayUnit, VelocityIsTheLastOneSet) {
    triadora::play::SetVelocity(100);
    EXPECT_EQ(triadora::play::Velocity(), 100);
    TChord chord;
    chord.Add(At(C4));
    triadora::play::PlayChord(chord, 0ms);
    EXPECT_EQ(device_->Messages(), (std::vector<Message>{On(60, 100), Off(60, 100)}));
}

TEST_F(PlayUnit, AFailureLeavesNoNoteSoundingAndReachesTheCaller) {
    struct Case {
        const char* what;
        bool failOpen;
        std::optional<std::size_t> failingMessage;
        std::vector<Message> sent;
    };
    // Messages are numbered from 0 across the chord: 0 to 2 are the note-ons, 3 to 5 the
    // note-offs. Failing number 3 therefore loses only Off(60).
    const std::vector<Case> cases = {
        {"open failed: nothing goes out, no pause", true, std::nullopt, {}},
        // A chord starts whole or not at all.
        {"first note-on fails", false, 0, {}},
        {"third note-on fails", false, 2, {}},
        // A failed note-off must not keep the rest of the chord sounding.
        {"first note-off fails", false, 3, {On(60), On(64), On(67), Off(64), Off(67)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = std::make_unique<RecordingMidiOutput>();
        if (c.failOpen) {
            device->FailOpen("Нет звукового устройства.");
        }
        if (c.failingMessage) {
            device->FailMessage(*c.failingMessage, "Синтезатор не смог сыграть ноту.");
        }
        // The failures are set before this call because Start opens the device at once. It also
        // frees the recorder of the previous case.
        StartWith(std::move(device));

        const auto start = std::chrono::steady_clock::now();
        try {
            // Only the note-off case gets as far as the hold, so it uses 0 ms. The others ask for
            // 10 s, which would break the 5 s limit below if a chord that failed to start were
            // held. An empty failingMessage compares unequal to 3 and takes the 10 s too.
            triadora::play::PlayChord(CMajor(), c.failingMessage == 3u ? 0ms : 10s);
            ADD_FAILURE() << "no error";
        } catch (const MidiError& e) {
            EXPECT_STREQ(e.what(), c.failOpen ? "Нет звукового устройства."
                                              : "Синтезатор не смог сыграть ноту.");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "held the chord after a failed note-on";
        // The play unit still owns the device after the throw, so the recorder can be read here.
        EXPECT_EQ(device_->Messages(), c.sent);
    }
}

