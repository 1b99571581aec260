// SPDX-License-Identifier: GPL-3.0-or-later
// Every task the draws can make, in both modes on both staves, with every note the mouse
// can mark on the staff (and the parked cursor note) clicked against it.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "IntervalTask.h"
#include "Intervals.h"
#include "TaskTestSupport.h"

using interval::IntervalTask;
using interval::SemitoneSizeMode;
using interval::StepSizeMode;
using interval::TrebleStaff;
using interval_test::Answered;
using interval_test::MemoRecorder;
using interval_test::ScriptedRandom;
using notation::TNote;

namespace {

// Lies outside the -4..4 that QualityWord has words for, so it cannot be confused with a quality
// that was really spelled out.
constexpr int Unnamed = 100;  // a quality with no word: the step name stands alone

// Quality by the usual definition (perfect unison, fourth, fifth and octave; minor and
// major otherwise), written apart from the program's rules. Wider pairs lose octaves first.
// Beyond seven steps both modes take whole octaves off alike: the steps mod 7.
void DropOctaves(int& d, int& p) {
    if (std::abs(d) <= 7) return;
    // An exact octave of 7 steps has already returned. For d = -9, p = -15 one octave goes and -2,
    // -3 remain; d = 14 leaves a unison.
    const int octaves = std::abs(d) / 7;
    const int sign = d > 0 ? 1 : -1;
    d -= sign * 7 * octaves;
    p -= sign * 12 * octaves;
}

// Positive means augmented and negative diminished, by that many semitones; 0 covers minor, major
// and perfect. Both parameters are copies, so dropping octaves here leaves the caller's values
// alone.
int ReferenceQuality(int d, int p) {
    DropOctaves(d, p);
    // A unison has no direction of its own, so a semitone down rates the same as a semitone up:
    // both give 1.
    if (d == 0) return std::abs(p);
    const int steps = std::abs(d);
    // Can be negative when accidentals push the second note past the first: two steps up but one
    // semitone down gives up = -1.
    const int up = d > 0 ? p : -p;  // semitones in the direction of the steps
    constexpr std::array<int, 8> smaller = {0, 1, 3, 5, 7, 8, 10, 12};
    const bool perfect = steps == 3 || steps == 4 || steps == 7;
    const int small = smaller[static_cast<std::size_t>(steps)];
    // A perfect interval has a single size, so the difference is the quality: 3 steps and 6
    // semitones give 6 - 5 = 1. The others are diminished only below their minor size: 2 steps
    // with up = -1 give -1 - 3 = -4.
    if (perfect || up < small) return up - small;
    // small + 1 is the major size, and augmentation counts from there: 2 steps and 5 semitones
    // give 5 - 3 - 1 = 1. Sizes 3 and 4 fall through to 0.
    if (up > small + 1) return up - small - 1;
    return 0;
}

// One meaning of an interval name. Comparison takes in all three fields, so a sized name matches
// only with its exact semitone count.
struct Reading {
    int steps;
    int quality;    // Unnamed for a bare step name in a sized text
    int semitones;  // for a sized name (quality 0), else -1
    bool operator==(const Reading&) const = default;
};

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Every way an interval name can be read, for the step-size (false) and the semitone-size
// (true) texts.
using Readings = std::map<std::string, std::vector<Reading>>;

// One name can have several readings, hence the vectors. In sized mode "кварту" is both a bare
// step name {3, Unnamed, -1} and the perfect fourth {3, 0, 5}.
Readings AllReadings(bool sizedMode) {
    Readings readings;
    for (int s = 0; s <= 7; ++s) {
        const std::string step = interval::StepIntervalNames[static_cast<std::size_t>(s)];
        // In step-size texts the bare name is the whole answer, so its quality is 0. Quality words
        // are entered for both modes, but a step-size text that carries one never equals the
        // expected reading.
        readings[step].push_back({s, sizedMode ? Unnamed : 0, -1});
        for (int q = -4; q <= 4; ++q)
            if (q != 0) readings[interval::QualityWord(q) + " " + step].push_back({s, q, -1});
    }
    // The cast turns the tritone's 3.5 into 3, giving {3, 0, 6}. No interval of 6 semitones has
    // quality 0, so that reading is never expected and a text saying "тритон" fails.
    if (sizedMode)
        for (int p = 0; p <= 12; ++p)
            readings[interval::SemitoneIntervalNames[static_cast<std::size_t>(p)]].push_back(
                {static_cast<int>(interval::StepsBySemitones[static_cast<std::size_t>(p)]), 0,
                 p});
    return readings;
}

const std::vector<Reading>& ReadName(const std::string& name, bool sizedMode) {
    // Built on the first call and kept for the whole run, so the returned references stay valid.
    // An unknown name yields the empty list, which CanRead reports as false.
    static const std::array<Readings, 2> all = {AllReadings(false), AllReadings(true)};
    static const std::vector<Reading> none;
    const Readings& readings = all[sizedMode ? 1 : 0];
    const auto found = readings.find(name);
    return found == readings.end() ? none : found->second;
}

bool CanRead(const std::string& name, bool sizedMode, const Reading& expected) {
    for (const Reading& r : ReadName(name, sizedMode))
        if (r == expected) return true;
    return false;
}

// What a correct name of d steps and p semitones reads as in the given mode.
// One reduction for both modes, so a note is named with the same step count in each.
Reading Expected(int d, int p, bool sizedMode) {
    DropOctaves(d, p);
    if (!sizedMode) return {std::abs(d), 0, -1};
    const int q = ReferenceQuality(d, p);
    if (q == 0) return {std::abs(d), 0, std::abs(p)};
    // Qualities past four do occur: 3 steps and 10 semitones rate 10 - 5 = 5, so the text must be
    // a bare "кварту".
    return {std::abs(d), std::abs(q) > 4 ? Unnamed : q, -1};
}

class Exhaustive {
public:
    explicit Exhaustive(int mode, int staff) : mode_(mode), staff_(staff) {}

    void Run() {
        const bool sized = mode_ == SemitoneSizeMode;
        const int range = staff_ == TrebleStaff ? 22 : 17;
        // Step-size tasks draw no accidentals; their accidental loops run once, and CheckTask
        // ignores the values passed for them.
        const int accidentalDraws = sized ? 5 : 1;
        for (int given = 0; given < range; ++given)
            for (int givenAccidental = 0; givenAccidental < accidentalDraws; ++givenAccidental)
                for (int offset = 0; offset < 23; ++offset)
                    for (int targetAccidental = 0; targetAccidental < accidentalDraws;
                         ++targetAccidental) {
                        // The plan follows the order of the draws: given note, its accidental,
                        // offset, target's accidental. Each pair holds the number of choices and
                        // the one to take.
                        if (sized)
                            random_.Plan({{range, given},
                                          {5, givenAccidental},
                                          {23, offset},
                                          {5, targetAccidental}});
                        else
                            random_.Plan({{range, given}, {23, offset}});
                        task_.NewTask(mode_, staff_);
                        ++tasks_;
                        // Draws 0..4 stand for accidentals -2..2. This check has to come before
                        // the clicks, which overwrite the memo lines it reads.
                        CheckTask(givenAccidental - 2, targetAccidental - 2);
                        ClickEverywhere();
                    }
    }

    int Tasks() const { return tasks_; }
    int Clicks() const { return clicks_; }
    int Failures() const { return failures_; }

private:
    void Fail(const std::string& what) {
        // Every failure is counted, but only the first ten are printed, so one broken rule does
        // not flood the log. The int casts keep one-byte values from printing as characters.
        if (failures_++ < 10)
            ADD_FAILURE() << what << " | given " << int(task_.GivenNote.Pitch()) << "/"
                          << int(task_.GivenNote.Diatonic()) << " target "
                          << int(task_.TargetNote.Pitch()) << "/"
                          << int(task_.TargetNote.Diatonic()) << " text \"" << task_.TaskText
                          << "\"";
    }

    void CheckTask(int drawnGivenAccidental, int drawnTargetAccidental) {
        const bool sized = mode_ == SemitoneSizeMode;
        const TNote& g = task_.GivenNote;
        const TNote& t = task_.TargetNote;
        const int d = t.Diatonic() - g.Diatonic();
        const int p = t.Pitch() - g.Pitch();

        // The range applies to the note without its accidental; a double flat on the lowest note
        // may sound below it.
        const int natural = g.Pitch() - g.Accidental();
        const bool inRange = staff_ == TrebleStaff ? natural >= 59 && natural <= 81
                                                   : natural >= 40 && natural <= 55;
        if (!inRange) Fail("given note off its staff");
        const bool asDrawn = g.Accidental() == (sized ? drawnGivenAccidental : 0) &&
                             t.Accidental() == (sized ? drawnTargetAccidental : 0);
        // The other permitted outcome: both notes natural and in the same octave, whatever was
        // drawn.
        const bool remade =
            g.Accidental() == 0 && t.Accidental() == 0 && t.Octave() == g.Octave();
        if (!asDrawn && !remade) Fail("accidentals neither drawn nor remade");

        if (std::abs(d) > 7) Fail("task beyond an octave");
        const int q = ReferenceQuality(d, p);
        if (sized && (q < -2 || q > 2)) Fail("task quality beyond -2..2");

        std::string text = task_.TaskText;
        if (memo_.Lines != std::vector<std::string>{text}) Fail("memo is not the task line");
        if (!StartsWith(text, interval::TaskOpening)) {
            Fail("task opening");
            return;
        }
        text.erase(0, std::string(interval::TaskOpening).size());
        const std::string direction = interval::DirectionWord(d);
        // The words are spelled out here instead of taken from the constants, so a changed
        // constant is caught too. Returning on a mismatch also guarantees that the text is long
        // enough for the cut below.
        if ((d > 0 && !EndsWith(text, " вверх")) || (d < 0 && !EndsWith(text, " вниз")) ||
            (d == 0 && (EndsWith(text, " вверх") || EndsWith(text, " вниз")))) {
            Fail("direction word");
            return;
        }
        text.erase(text.size() - direction.size());
        const Reading expected =
            sized ? Reading{std::abs(d), q, q == 0 ? std::abs(p) : -1} : Reading{std::abs(d), 0, -1};
        if (!CanRead(text, sized, expected)) Fail("task names another interval");
    }

    void ClickEverywhere() {
        const bool sized = mode_ == SemitoneSizeMode;
        // The rows the mouse can reach on the staff picture, and the parked cursor note.
        const int top = staff_ == TrebleStaff ? 54 : 42;
        // 31 rows and the parked note make 32 indexes; with five accidentals each task gets 160
        // clicks.
        std::vector<int> indexes;
        for (int i = top - 30; i <= top; ++i) indexes.push_back(i);
        indexes.push_back(184);

        const std::vector<std::string> taskOnly{task_.TaskText};
        for (int index : indexes)
            for (int accidental = -2; accidental <= 2; ++accidental) {
                TNote marked;
                marked.SetOctave(static_cast<std::uint8_t>(index / 7));
                marked.SetStep(static_cast<std::uint8_t>(index % 7));
                marked.SetAccidental(accidental);
                ++clicks_;
                const bool onTarget = marked.Diatonic() == task_.TargetNote.Diatonic();
                // In semitone mode a note of the same pitch on another row is still wrong; in step
                // mode all five accidentals on the target row are right.
                const bool accepted =
                    onTarget && (!sized || accidental == task_.TargetNote.Accidental());

                // Each click starts from the bare task line, so lines left by an earlier wrong
                // answer cannot affect the checks.
                memo_.Lines = taskOnly;
                const bool right = sized ? Answered(memo_, task_.CheckSemitoneAnswer(marked))
                                         : Answered(memo_, task_.CheckStepAnswer(marked));
                if (right != accepted) {
                    Fail("judged " + std::string(right ? "right" : "wrong") + " at " +
                         std::to_string(index) + " accidental " + std::to_string(accidental));
                    continue;
                }
                if (accepted) {
                    if (memo_.Lines != taskOnly) Fail("a right answer wrote to the memo");
                    continue;
                }
                CheckMessage(marked);
            }
    }

    void CheckMessage(const TNote& marked) {
        const bool sized = mode_ == SemitoneSizeMode;
        // Measured to the marked note, not the target: the error message names what was clicked.
        const int d = marked.Diatonic() - task_.GivenNote.Diatonic();
        const int p = marked.Pitch() - task_.GivenNote.Pitch();
        std::ostringstream where;
        where << " at " << int(marked.Diatonic()) << " accidental " << marked.Accidental();
        if (memo_.Lines.size() != 2 || memo_.Lines[1] != task_.TaskText) {
            Fail("memo is not error line and task line" + where.str());
            return;
        }
        std::string message = memo_.Lines[0];
        if (!StartsWith(message, interval::ErrorOpening)) {
            Fail("error opening" + where.str());
            return;
        }
        message.erase(0, std::string(interval::ErrorOpening).size());
        const std::string phrase = interval::OctavesPhrase;
        // The phrase must appear exactly when the distance exceeds 7 steps. An octave goes without
        // it; 9 steps read as a third plus the phrase.
        if (EndsWith(message, phrase) != (std::abs(d) > 7)) {
            Fail("octave phrase" + where.str());
            return;
        }
        if (std::abs(d) > 7) message.erase(message.size() - phrase.size());
        // No direction word is cut off here, so an error text containing one fails to read.
        if (!CanRead(message, sized, Expected(d, p, sized)))
            Fail("message \"" + memo_.Lines[0] + "\" names another interval" + where.str());
    }

    int mode_;
    int staff_;
    ScriptedRandom random_;
    MemoRecorder memo_;
    // Must stay declared after random_ and memo_: members are built in declaration order, and this
    // one is constructed from both.
    IntervalTask task_{random_.Source(), memo_};
    int tasks_ = 0;
    int clicks_ = 0;
    int failures_ = 0;
};

}  // namespace

struct Sweep {
    int mode, staff, tasks;
};

// GoogleTest finds this by argument-dependent lookup, so it belongs in the same namespace as
// Sweep.
void PrintTo(const Sweep& sweep, std::ostream* os) {
    *os << "mode " << sweep.mode << ", staff " << sweep.staff << ", " << sweep.tasks << " tasks";
}

class ExhaustiveTasks : public testing::TestWithParam<Sweep> {};

TEST_P(ExhaustiveTasks, EveryDrawAndEveryClick) {
    const Sweep& c = GetParam();
    Exhaustive run(c.mode, c.staff);
    run.Run();
    // The counts prove that the sweep really ran; without them, a loop that was cut short would
    // pass with zero failures.
    EXPECT_EQ(run.Tasks(), c.tasks);
    EXPECT_EQ(run.Clicks(), c.tasks * 32 * 5);
    EXPECT_EQ(run.Failures(), 0);
}

// 17 bass and 22 treble given draws, 23 offsets, and 5 x 5 accidentals when sized.
INSTANTIATE_TEST_SUITE_P(
    ModesAndStaves, ExhaustiveTasks,
    testing::Values(Sweep{StepSizeMode, interval::BassStaff, 17 * 23},
                    Sweep{StepSizeMode, TrebleStaff, 22 * 23},
                    Sweep{SemitoneSizeMode, interval::BassStaff, 17 * 23 * 25},
                    Sweep{SemitoneSizeMode, TrebleStaff, 22 * 23 * 25}),
    [](const testing::TestParamInfo<Sweep>& param) {
        // Test names must be unique within the suite and free of spaces; mode and staff together
        // give four distinct ones.
        return std::string(param.param.mode == StepSizeMode ? "Step" : "Semitone") +
               (param.param.staff == TrebleStaff ? "Treble" : "Bass");
    });

// The quality oracle above must itself agree with the spelled examples.
TEST(ReferenceQuality, KnowsTheTritoneAndUnisons) {
    EXPECT_EQ(ReferenceQuality(3, 6), 1);
    EXPECT_EQ(ReferenceQuality(4, 6), -1);
    EXPECT_EQ(ReferenceQuality(-4, -6), -1);
    EXPECT_EQ(ReferenceQuality(0, -1), 1);
    EXPECT_EQ(ReferenceQuality(1, 0), -1);
    EXPECT_EQ(ReferenceQuality(-1, 0), -1);
    EXPECT_EQ(ReferenceQuality(7, 13), 1);
    EXPECT_EQ(ReferenceQuality(2, -1), -4);
}
