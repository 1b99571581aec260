// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "IntervalTask.h"
#include "Random.h"
#include "TaskTestSupport.h"

using interval::BassStaff;
using interval::IntervalTask;
using interval::SemitoneSizeMode;
using interval::StepSizeMode;
using interval::TrebleStaff;
using interval_test::Answered;
using interval_test::MemoRecorder;
using interval_test::ScriptedRandom;
using notation::TNote;

namespace {

TNote AtIndex(int diatonic, int accidental = 0) {
    TNote n;
    n.SetOctave(static_cast<std::uint8_t>(diatonic / 7));
    n.SetStep(static_cast<std::uint8_t>(diatonic % 7));
    n.SetAccidental(accidental);
    return n;
}

class IntervalTaskTest : public testing::Test {
protected:
    // Draws below 17 (bass) or 22 (treble), 5, 23 and 5; the two accidental draws only in
    // the semitone-size mode.
    void Make(int mode, int staff, int given, int givenAccidental, int offset,
              int targetAccidental) {
        const int range = staff == TrebleStaff ? 22 : 17;
        if (mode == SemitoneSizeMode)
            random.Plan({{range, given}, {5, givenAccidental + 2}, {23, offset + 11},
                         {5, targetAccidental + 2}});
        else
            random.Plan({{range, given}, {23, offset + 11}});
        task.NewTask(mode, staff);
        EXPECT_TRUE(random.AllUsed());
    }

    ScriptedRandom random;
    MemoRecorder memo;
    IntervalTask task{random.Source(), memo};
};

}  // namespace

TEST_F(IntervalTaskTest, GivenNoteIsAWhiteKeyInTheStaffRange) {
    struct Case {
        int staff, draw, pitch, diatonic;
    };
    for (const Case& c : {Case{BassStaff, 0, 40, 23},  // 39 is a black key: moved up to E
                          Case{BassStaff, 16, 55, 32}, Case{TrebleStaff, 0, 59, 34},
                          Case{TrebleStaff, 21, 81, 47}}) {
        for (int mode : {StepSizeMode, SemitoneSizeMode}) {
            Make(mode, c.staff, c.draw, 0, 0, 0);
            EXPECT_EQ(task.GivenNote.Pitch(), c.pitch);
            EXPECT_EQ(task.GivenNote.Diatonic(), c.diatonic);
            EXPECT_EQ(task.GivenNote.Accidental(), 0);
        }
    }
}

TEST_F(IntervalTaskTest, TaskSentences) {
    struct Case {
        int mode, given, givenAccidental, offset, targetAccidental;
        const char* text;
    };
    // Bass draws: 9 is C (48), 13 E (52), 14 F (53), 8 B (47).
    const Case cases[] = {
        {StepSizeMode, 9, 0, 0, 0, "Указать от данного звука приму"},
        {StepSizeMode, 9, 0, -3, 0, "Указать от данного звука терцию вниз"},
        {StepSizeMode, 13, 0, 11, 0, "Указать от данного звука октаву вверх"},  // 63 -> E
        {SemitoneSizeMode, 9, 0, -8, 0, "Указать от данного звука малую сексту вниз"},
        {SemitoneSizeMode, 9, 1, 10, -2,
         "Указать от данного звука дважды уменьшеную септиму вверх"},
        {SemitoneSizeMode, 9, 0, 0, 0, "Указать от данного звука приму"},
        {SemitoneSizeMode, 9, 0, 0, 1, "Указать от данного звука увеличеную приму"},
        {SemitoneSizeMode, 9, -1, 1, 1, "Указать от данного звука дважды увеличеную приму"},
        {SemitoneSizeMode, 14, 0, 6, 0, "Указать от данного звука увеличеную кварту вверх"},
        {SemitoneSizeMode, 8, 0, 6, 0, "Указать от данного звука уменьшеную квинту вверх"},
        {SemitoneSizeMode, 9, 1, 11, 2, "Указать от данного звука увеличеную октаву вверх"},
        {SemitoneSizeMode, 9, 0, 11, 2,
         "Указать от данного звука дважды увеличеную септиму вверх"},
    };
    for (const Case& c : cases) {
        Make(c.mode, BassStaff, c.given, c.givenAccidental, c.offset, c.targetAccidental);
        EXPECT_EQ(task.TaskText, c.text);
        EXPECT_EQ(memo.Lines, std::vector<std::string>{c.text});
    }
}

TEST_F(IntervalTaskTest, OutOfReachDrawIsRemadeNaturalInOneOctave) {
    struct Case {
        int given, givenAccidental, offset, targetAccidental;
        const char* text;
    };
    const Case cases[] = {
        // B double sharp up to C: eight steps.
        {8, 2, 11, 0, "Указать от данного звука большую септиму вниз"},
        // F double flat up to B double sharp: quality +5.
        {14, -2, 8, 2, "Указать от данного звука увеличеную кварту вверх"},
    };
    for (const Case& c : cases) {
        Make(SemitoneSizeMode, BassStaff, c.given, c.givenAccidental, c.offset,
             c.targetAccidental);
        EXPECT_EQ(task.TaskText, c.text);
        EXPECT_EQ(task.GivenNote.Accidental(), 0);
        EXPECT_EQ(task.TargetNote.Accidental(), 0);
        EXPECT_EQ(task.TargetNote.Octave(), task.GivenNote.Octave());
    }
}

TEST_F(IntervalTaskTest, StepCheck) {
    Make(StepSizeMode, BassStaff, 9, 0, 4, 0);  // C (index 28), third up to E (30)
    const std::string taskLine = "Указать от данного звука терцию вверх";
    ASSERT_EQ(task.TaskText, taskLine);

    for (int accidental : {-2, 0, 1, 2}) {
        EXPECT_TRUE(Answered(memo, task.CheckStepAnswer(AtIndex(30, accidental))));
        EXPECT_EQ(memo.Lines, std::vector<std::string>{taskLine}) << "a right answer adds nothing";
    }

    struct Case {
        int marked;
        const char* message;
    };
    const Case cases[] = {
        {26, "Ошибка. Вы указали терцию"},  // the right distance on the wrong side
        {29, "Ошибка. Вы указали секунду"},
        {35, "Ошибка. Вы указали октаву"},
        {36, "Ошибка. Вы указали секунду плюс пару-тройку октав."},
        {42, "Ошибка. Вы указали приму плюс пару-тройку октав."},
        {14, "Ошибка. Вы указали приму плюс пару-тройку октав."},
        // Where the window parks the cursor note after a new task: 156 steps up.
        {184, "Ошибка. Вы указали терцию плюс пару-тройку октав."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Answered(memo, task.CheckStepAnswer(AtIndex(c.marked))));
        EXPECT_EQ(memo.Lines, (std::vector<std::string>{c.message, taskLine})) << c.marked;
    }
}

TEST_F(IntervalTaskTest, SemitoneCheck) {
    Make(SemitoneSizeMode, BassStaff, 9, 0, 4, 0);  // C (index 28, pitch 48) up to E (30, 52)
    const std::string taskLine = "Указать от данного звука большую терцию вверх";
    ASSERT_EQ(task.TaskText, taskLine);

    EXPECT_TRUE(Answered(memo, task.CheckSemitoneAnswer(AtIndex(30))));
    EXPECT_EQ(memo.Lines, std::vector<std::string>{taskLine});

    struct Case {
        TNote marked;
        const char* message;
    };
    const Case cases[] = {
        {AtIndex(30, -1), "Ошибка. Вы указали малую терцию"},
        {AtIndex(31, -1), "Ошибка. Вы указали уменьшеную кварту"},  // same pitch, other step
        {AtIndex(26, -1), "Ошибка. Вы указали большую терцию"},  // the same below
        {AtIndex(28, 1), "Ошибка. Вы указали увеличеную приму"},
        {AtIndex(37), "Ошибка. Вы указали большую терцию плюс пару-тройку октав."},
        {AtIndex(21, -1), "Ошибка. Вы указали увеличеную октаву"},
        // Whole octaves away, named as the step-size check names them.
        {AtIndex(42), "Ошибка. Вы указали приму плюс пару-тройку октав."},
        {AtIndex(14), "Ошибка. Вы указали приму плюс пару-тройку октав."},
        {AtIndex(43, -1), "Ошибка. Вы указали малую секунду плюс пару-тройку октав."},
        // Parked far above the staff: its one-byte pitch wraps, so it rates beyond any
        // quality word and is named by its steps, as in the step-size check.
        {AtIndex(184), "Ошибка. Вы указали терцию плюс пару-тройку октав."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Answered(memo, task.CheckSemitoneAnswer(c.marked)));
        EXPECT_EQ(memo.Lines, (std::vector<std::string>{c.message, taskLine}))
            << int(c.marked.Diatonic()) << " " << c.marked.Accidental();
    }
}

TEST_F(IntervalTaskTest, SemitoneCheckBeyondTheQualityWords) {
    // F double flat (pitch 51) up to A: a doubly augmented third.
    Make(SemitoneSizeMode, BassStaff, 14, -2, 6, 0);
    ASSERT_EQ(task.TaskText, "Указать от данного звука дважды увеличеную терцию вверх");
    EXPECT_FALSE(Answered(memo, task.CheckSemitoneAnswer(AtIndex(34, 2))));  // B double sharp: +5
    EXPECT_EQ(memo.Lines.front(), "Ошибка. Вы указали кварту");
}

// "работа над ошибками": a weak kind of task comes twice as often against the others as the
// draw alone brings it; the kinds stay named as the check names them.
TEST(PractisingMistakes, WeakSpotsComeTwiceAsOften) {
    for (int mode : {StepSizeMode, SemitoneSizeMode}) {
        SCOPED_TRACE(mode);
        MemoRecorder memo;
        training::TrainingSession session("Stupelka", training::MemoStyle::LatestOnly, memo);
        notation::Random random(20270103u);
        IntervalTask task([&random](int n) { return random(n); }, memo);
        task.asks = [&](const std::string& key) {
            return session.Asks(key, [&random](int n) { return random(n); });
        };
        // Which kind is weak: the most frequent one of the plain draw, answered wrong.
        std::map<std::string, int> plain;
        const int n = 40000;
        for (int i = 0; i < n; ++i) {
            task.NewTask(mode, BassStaff);
            ++plain[task.TaskKey];
        }
        const std::string weak =
            std::max_element(plain.begin(), plain.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; })
                ->first;
        training::JudgedAnswer wrong;
        wrong.taskKey = weak;
        session.Take(wrong, {});
        training::JudgedAnswer right;
        right.taskKey = "steps 9 up";  // a kind never asked: known, and not weak
        right.right = true;
        session.Take(right, {});
        session.practiseMistakes = true;

        int weakCount = 0;
        for (int i = 0; i < n; ++i) {
            task.NewTask(mode, BassStaff);
            weakCount += task.TaskKey == weak;
        }
        const double plainOdds = double(plain[weak]) / (n - plain[weak]);
        const double odds = double(weakCount) / (n - weakCount);
        EXPECT_NEAR(odds / plainOdds, 2.0, 0.2) << weak;
    }
}
