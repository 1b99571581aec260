// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "ChordTask.h"
#include "TaskTestSupport.h"

namespace triadora::test {
namespace {

// A task set by hand: given note, kind and position, as NewTask would leave them.
ChordTask TaskOn(const notation::TNote& given, int kind, int position, bool highLevel = false,
                 int role = 0) {
    ChordTask task;
    notation::TNote g = given;
    g.IsGiven = true;
    task.Chord.Add(g);
    task.ChordKind = static_cast<std::uint8_t>(kind);
    task.GivenPosition = position;
    task.GivenRole = role;
    task.TaskText = TaskSentence(static_cast<std::uint8_t>(kind), highLevel, role);
    return task;
}

TEST(TaskSentence, BuildsTheSentencesOfEveryGroup) {
    EXPECT_EQ(TaskSentence(1, false, 0), "укажите минорное трезвучие");
    EXPECT_EQ(TaskSentence(6, false, 0), "укажите мажорный секстаккорд");
    EXPECT_EQ(TaskSentence(11, true, 1),
              "принимая данную ноту за терцию трезвучия укажите уменьшенный квартсекстаккорд");
    EXPECT_EQ(TaskSentence(4, true, 2),
              "принимая данную ноту за квинту трезвучия укажите увеличенное трезвучие");
}

TEST(ChordSpellable, RejectsOnlyTripleAccidentals) {
    EXPECT_FALSE(ChordSpellable(Note(4, B, 1), 4, 0)) << "augmented triad on B sharp needs F triple sharp";
    EXPECT_TRUE(ChordSpellable(Note(4, B, 0), 4, 0));
    EXPECT_FALSE(ChordSpellable(Note(4, F, -1), 12, 0)) << "augmented six-four on F flat";
    EXPECT_TRUE(ChordSpellable(Note(4, B, 1), 2, 0));
    EXPECT_TRUE(ChordSpellable(Note(4, F, -1), 3, 0));
}

TEST(NewTask, GivesOneGivenNoteInRangeAndASentence) {
    struct Range {
        int target, low, high;
    };
    notation::Random random(7);
    for (const Range& r : {Range{0, 40, 55}, Range{1, 59, 81}, Range{2, 33, 93}}) {
        for (int check = 0; check < 3; ++check) {
            for (bool high : {false, true}) {
                for (int round = 0; round < 200; ++round) {
                    ChordTask task;
                    task.Chord.Add(Note(5, C, 0));  // left over from an earlier task
                    RecordingMemo memo;
                    task.NewTask({check, r.target, high}, random, memo);
                    ASSERT_EQ(task.Chord.Count(), 1);
                    const notation::TNote& g = task.Chord.NoteAt(0);
                    EXPECT_TRUE(g.IsGiven);
                    EXPECT_GE(g.Accidental(), -1);
                    EXPECT_LE(g.Accidental(), 1);
                    const int natural = g.Pitch() - g.Accidental();
                    EXPECT_GE(natural, r.low);
                    EXPECT_LE(natural, r.high);
                    const int lowKind = check == 2 ? 5 : 1;
                    const int highKind = check == 0 ? 2 : check == 1 ? 4 : 12;
                    EXPECT_GE(task.ChordKind, lowKind);
                    EXPECT_LE(task.ChordKind, highKind);
                    if (!high) {
                        EXPECT_EQ(task.GivenPosition, 0);
                    }
                    EXPECT_TRUE(ChordSpellable(g, task.ChordKind, task.GivenPosition));
                    ASSERT_EQ(memo.lines.size(), 1u);
                    EXPECT_EQ(memo.lines[0], task.TaskText);
                    EXPECT_EQ(task.TaskText.rfind(high ? "принимая" : "укажите", 0), 0u);
                }
            }
        }
    }
}

TEST(NewTask, SameSeedSameTask) {
    notation::Random a(42), b(42);
    ChordTask ta, tb;
    RecordingMemo ma, mb;
    for (int i = 0; i < 20; ++i) {
        ta.NewTask({2, 1, true}, a, ma);
        tb.NewTask({2, 1, true}, b, mb);
    }
    EXPECT_EQ(ma.lines, mb.lines);
    EXPECT_EQ(ta.Chord.NoteAt(0).Pitch(), tb.Chord.NoteAt(0).Pitch());
}

TEST(Check, SixFourChordWithGivenAsThirdOnTop) {
    // "терцию", kind 9 (minor six-four): the given C5 is the top note.
    ChordTask task = TaskOn(Note(6, C, 0), 9, 2, true, 1);
    task.ToggleAtPosition(Note(5, E, 0));
    task.ToggleAtPosition(Note(5, A, 0));
    EXPECT_EQ(task.Judge(false), Verdict::Right);
}

TEST(Check, MajorTriadOnEFlat) {
    ChordTask right = TaskOn(Note(5, E, -1), 2, 0);
    right.ToggleAtPosition(Note(5, G, 0));
    right.ToggleAtPosition(Note(5, B, -1));
    EXPECT_EQ(right.Judge(false), Verdict::Right);

    ChordTask misspelt = TaskOn(Note(5, E, -1), 2, 0);
    misspelt.ToggleAtPosition(Note(5, G, 0));
    misspelt.ToggleAtPosition(Note(5, A, 1));
    EXPECT_EQ(misspelt.Judge(false), Verdict::Wrong) << "steps 21";
    EXPECT_EQ(misspelt.Judge(true), Verdict::Right) << "the keyboard judges pitches only";
}

TEST(Check, MessagesAndWhatIsLeft) {
    struct Case {
        const char* name;
        int position;
        std::vector<notation::TNote> added;
        Verdict verdict;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"given alone, expected on top", 2, {}, Verdict::NotThatInversion, WrongInversionMessage},
        {"given note at the wrong index", 0, {Note(5, A, 0), Note(5, F, 0)},
         Verdict::NotThatInversion, WrongInversionMessage},
        {"two notes", 0, {Note(6, E, 0)}, Verdict::Indigestible, IndigestibleMessage},
        {"four notes", 0, {Note(6, E, 0), Note(6, G, 0), Note(7, C, 0)}, Verdict::Indigestible,
         IndigestibleMessage},
        {"open voicing", 0, {Note(6, E, 0), Note(7, G, 0)}, Verdict::Wrong, WrongChordMessage},
        {"minor instead of major", 0, {Note(6, E, -1), Note(6, G, 0)}, Verdict::Wrong,
         WrongChordMessage},
    };
    for (const Case& c : cases) {
        ChordTask task = TaskOn(Note(6, C, 0), 2, c.position);  // major, given C5
        for (const auto& n : c.added) task.ToggleAtPosition(n);
        RecordingMemo memo;
        notation::Random random(1);
        EXPECT_EQ(task.Check({0, 1, false}, random, memo).Result, c.verdict) << c.name;
        ASSERT_EQ(memo.lines.size(), 2u) << c.name;
        EXPECT_EQ(memo.lines[0], c.message) << c.name;
        EXPECT_EQ(memo.lines[1], task.TaskText) << c.name;
        ASSERT_EQ(task.Chord.Count(), 1) << c.name;
        EXPECT_TRUE(task.Chord.NoteAt(0).IsGiven) << c.name;
    }
}

TEST(Check, RightAnswerMakesTheNextTaskAtOnce) {
    ChordTask task = TaskOn(Note(6, C, 0), 2, 0);
    task.ToggleAtPosition(Note(6, E, 0));
    task.ToggleAtPosition(Note(6, G, 0));
    RecordingMemo memo;
    notation::Random random(3);
    EXPECT_EQ(task.Check({0, 1, false}, random, memo).Result, Verdict::Right);
    ASSERT_EQ(memo.lines.size(), 1u) << "no praise, just the next task";
    EXPECT_EQ(memo.lines[0], task.TaskText);
    ASSERT_EQ(task.Chord.Count(), 1);
    EXPECT_TRUE(task.Chord.NoteAt(0).IsGiven);
}

TEST(Check, KeyboardAugmentedTriadAnswersEveryAugmentedKind) {
    for (int kind : {4, 8, 12}) {
        ChordTask task = TaskOn(Note(5, C, 0), kind, 0);
        for (int pitch : {64, 68}) {  // E, G sharp
            notation::TNote key;
            key.SetOctave(static_cast<std::uint8_t>(pitch / 12));
            key.SetStep(notation::SemitoneStep[static_cast<std::size_t>(pitch % 12)]);
            if (key.Pitch() != pitch) key.SetAccidental(1);
            task.ToggleAtPitch(key);
        }
        EXPECT_EQ(task.Judge(true), Verdict::Right) << kind;
    }
}

TEST(Toggle, GivenNoteCannotBeRemovedAndStudentNotesToggle) {
    ChordTask task = TaskOn(Note(5, C, 0), 2, 0);
    task.ToggleAtPosition(Note(5, C, 1));  // the given note's position, another accidental
    EXPECT_EQ(task.Chord.Count(), 1);
    task.ToggleAtPosition(Note(5, E, 0));
    EXPECT_EQ(task.Chord.Count(), 2);
    task.ToggleAtPosition(Note(5, E, -2));  // same position: removes, whatever the accidental
    EXPECT_EQ(task.Chord.Count(), 1);
    task.ToggleAtPitch(Note(5, C, 0));
    EXPECT_EQ(task.Chord.Count(), 1);
    task.ToggleAtPitch(Note(5, G, 0));
    task.ToggleAtPitch(Note(5, F, 2));  // F double sharp is G's pitch: removes it
    EXPECT_EQ(task.Chord.Count(), 1);
}

}  // namespace
}  // namespace triadora::test
