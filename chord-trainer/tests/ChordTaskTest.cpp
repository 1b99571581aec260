// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "ChordAnswer.h"
#include "ChordTask.h"
#include "TaskTestSupport.h"

namespace triadora::test {
namespace {

// A task set by hand: given note, kind and position, as NewTask would leave them.
ChordTask TaskOn(const notation::TNote& given, int kind, int position, bool highLevel = false,
                 int role = 0) {
    ChordTask task;
    // The mark goes on a copy, so the tests can pass a plain Note; it is what the toggles look at
    // when they refuse to remove the task's own note.
    notation::TNote g = given;
    g.IsGiven = true;
    task.Chord.Add(g);
    task.ChordKind = static_cast<std::uint8_t>(kind);
    task.GivenPosition = position;
    // Only the sentence and the task's own record take the role from here. Position must be chosen
    // to agree with it by the caller, since nothing here derives one from the other.
    task.GivenRole = role;
    task.TaskText = TaskSentence(static_cast<std::uint8_t>(kind), highLevel, role);
    return task;
}

// The plain sentences are compared with the table kind by kind. The longer form is sampled so that
// all four roles and both chord sizes, triad and seventh, occur.
TEST(TaskSentence, NamesEveryKindAndTheGivenNotesRole) {
    for (const ExpectedKind& k : kExpectedKinds)
        EXPECT_EQ(TaskSentence(static_cast<std::uint8_t>(k.kind), false, 0), k.sentence);
    // The role is counted from the root, not from the bass. In a six-four chord the fifth is
    // lowest, so the third named here is the top note, yet it is still called the third of the
    // triad.
    EXPECT_EQ(TaskSentence(11, true, 1),
              "принимая данную ноту за терцию трезвучия укажите уменьшенный квартсекстаккорд");
    EXPECT_EQ(TaskSentence(4, true, 2),
              "принимая данную ноту за квинту трезвучия укажите увеличенное трезвучие");
    EXPECT_EQ(TaskSentence(13, true, 0),
              "принимая данную ноту за приму септаккорда укажите доминантсептаккорд");
    EXPECT_EQ(TaskSentence(20, true, 3),
              "принимая данную ноту за септиму септаккорда укажите малый вводный секундаккорд");
    EXPECT_EQ(TaskSentence(23, true, 2),
              "принимая данную ноту за квинту септаккорда укажите "
              "уменьшенный вводный терцквартаккорд");
}

// The limit lies between two and three accidentals, so the refused cases stand beside accepted
// ones that need a double accidental.
TEST(ChordSpellable, RejectsOnlyTripleAccidentals) {
    EXPECT_FALSE(ChordSpellable(Note(4, B, 1), 4, 0))
        << "augmented triad on B sharp needs F triple sharp";
    EXPECT_TRUE(ChordSpellable(Note(4, B, 0), 4, 0));
    // Position 0 of kind 12 is the fifth, so the root has to be found downward: B to F is 6
    // semitones, an augmented fifth is 8, and with F already flat the B must drop by three.
    EXPECT_FALSE(ChordSpellable(Note(4, F, -1), 12, 0)) << "augmented six-four on F flat";
    // B sharp to F is 5 semitones and a perfect fifth is 7, so F takes a double sharp, which is
    // still allowed.
    EXPECT_TRUE(ChordSpellable(Note(4, B, 1), 2, 0));
    EXPECT_TRUE(ChordSpellable(Note(4, F, -1), 3, 0));
    EXPECT_FALSE(ChordSpellable(Note(4, F, -1), 21, 0)) << "умVII7 on F flat needs E triple flat";
    EXPECT_TRUE(ChordSpellable(Note(4, F, -1), 17, 0)) << "мVII7 on F flat: F♭ A♭♭ C♭♭ E♭♭";
    EXPECT_FALSE(ChordSpellable(Note(4, E, 1), 24, 0)) << "умVII2 on E sharp: F triple sharp root";
    // The given E sharp is the seventh in the bass. A minor seventh is 10 semitones and F to E
    // sharp is 12, so the root is F double sharp, one sharp fewer than in the diminished case
    // above.
    EXPECT_TRUE(ChordSpellable(Note(4, E, 1), 16, 0));
}

TEST(NewTask, GivesOneGivenNoteInRangeAndASentence) {
    // The bounds are pitches of natural notes, 12 to the octave with middle C at 60. For example
    // 40 to 55 runs from the E to the G of the bass staff.
    struct Range {
        int target, low, high;
    };
    // One generator runs through all the combinations, so the draws of each depend on those before
    // it; adding or reordering a combination changes the later tasks.
    notation::Random random(7);
    for (const Range& r : {Range{0, 40, 55}, Range{1, 59, 81}, Range{2, 33, 93}}) {
        for (std::size_t check = 0; check < kExpectedGroups.size(); ++check) {
            for (bool high : {false, true}) {
                std::set<int> kindsAsked, rolesAsked;
                // Two hundred rounds have to be enough for each kind and role of the group to turn
                // up, because the sets are compared for equality after the loop. The fixed seed
                // keeps the outcome repeatable.
                for (int round = 0; round < 200; ++round) {
                    ChordTask task;
                    task.Chord.Add(Note(5, C, 0));  // left over from an earlier task
                    RecordingMemo memo;
                    task.NewTask({static_cast<int>(check), r.target, high}, random.Source(), memo);
                    // The note added above must be gone: NewTask has to empty the chord before it
                    // adds the new given note, or the count would be 2.
                    ASSERT_EQ(task.Chord.Count(), 1);
                    const notation::TNote& g = task.Chord.NoteAt(0);
                    EXPECT_TRUE(g.IsGiven);
                    EXPECT_GE(g.Accidental(), -1);
                    EXPECT_LE(g.Accidental(), 1);
                    // The accidental is taken off before comparing, because the range limits the
                    // written natural. E flat at the bottom of the bass range sounds 39, below 40,
                    // and is still a proper given note.
                    const int natural = g.Pitch() - g.Accidental();
                    EXPECT_GE(natural, r.low);
                    EXPECT_LE(natural, r.high);
                    const std::vector<int>& kinds = kExpectedGroups[check].kinds;
                    EXPECT_NE(std::find(kinds.begin(), kinds.end(), task.ChordKind), kinds.end());
                    // Position and role are two views of one choice, so the position is worked out
                    // again from the kind and role that were drawn and must agree.
                    EXPECT_EQ(task.GivenPosition,
                              ExpectedPosition(task.ChordKind, high, task.GivenRole));
                    EXPECT_TRUE(ChordSpellable(g, task.ChordKind, task.GivenPosition));
                    ASSERT_EQ(memo.lines.size(), 1u);
                    EXPECT_EQ(memo.lines[0], task.TaskText);
                    // Searching backward from index 0 can match only at the very start, so this is
                    // a test of how the sentence begins.
                    EXPECT_EQ(task.TaskText.rfind(high ? "принимая" : "укажите", 0), 0u);
                    kindsAsked.insert(task.ChordKind);
                    rolesAsked.insert(task.GivenRole);
                }
                const std::vector<int>& kinds = kExpectedGroups[check].kinds;
                // Equality works both ways: no kind from outside the group, and none of its kinds
                // left out.
                EXPECT_EQ(kindsAsked, std::set<int>(kinds.begin(), kinds.end())) << check;
                // With the high level on, there are as many roles as the chord has tones, 3 or 4;
                // the group's first kind stands for the rest. Without it the role must keep a
                // single value.
                EXPECT_EQ(rolesAsked.size(),
                          high ? static_cast<std::size_t>(ToneCount(kinds.front())) : 1u);
            }
        }
    }
}

// Each task object is reused for 20 rounds, so whatever NewTask carries over from the previous
// task has to be repeatable as well as the draws themselves.
TEST(NewTask, SameSeedSameTask) {
    notation::Random a(42), b(42);
    ChordTask ta, tb;
    RecordingMemo ma, mb;
    for (int i = 0; i < 20; ++i) {
        ta.NewTask({2, 1, true}, a.Source(), ma);
        tb.NewTask({2, 1, true}, b.Source(), mb);
    }
    EXPECT_EQ(ma.lines, mb.lines);
    // The memo lines hold the sentences but not the given note, so the note needs its own
    // comparison; this one covers the last round.
    EXPECT_EQ(ta.Chord.NoteAt(0).Pitch(), tb.Chord.NoteAt(0).Pitch());
}

TEST(Check, SixFourChordWithGivenAsThirdOnTop) {
    // "терцию", kind 9 (minor six-four): the given C5 is the top note.
    ChordTask task = TaskOn(Note(6, C, 0), 9, 2, true, 1);
    // E is the fifth in the bass and A the root. With the given C on top the pitches are 64, 69
    // and 72, which puts the third at index 2, the position set above.
    task.ToggleAtPosition(Note(5, E, 0));
    task.ToggleAtPosition(Note(5, A, 0));
    EXPECT_EQ(task.Judge(false), Verdict::Right);
}

TEST(Check, MajorTriadOnEFlat) {
    ChordTask right = TaskOn(Note(5, E, -1), 2, 0);
    right.ToggleAtPosition(Note(5, G, 0));
    right.ToggleAtPosition(Note(5, B, -1));
    EXPECT_EQ(right.Judge(false), Verdict::Right);

    // A sharp and B flat are the same key, so the semitones are right: 63, 67, 70. On the staff
    // the steps go E to G, two, and G to A, one, where a root-position triad needs two and two.
    ChordTask misspelt = TaskOn(Note(5, E, -1), 2, 0);
    misspelt.ToggleAtPosition(Note(5, G, 0));
    misspelt.ToggleAtPosition(Note(5, A, 1));
    EXPECT_EQ(misspelt.Judge(false), Verdict::Wrong) << "steps 21";
    // Both calls look at the same notes, so this relies on Judge leaving the chord as it found it,
    // unlike Checked, which clears or replaces the answer.
    EXPECT_EQ(misspelt.Judge(true), Verdict::Right) << "the keyboard judges pitches only";
}

// Sevenths as a theory book spells them, each built on the staff around its given note.
TEST(Check, SeventhChordsSpelledByHandAreRight) {
    // Kind and role say what the task asks, while the chord is written out independently, so a
    // slip in the interval tables cannot hide behind itself.
    struct Case {
        const char* name;
        int kind;
        int role;  // of the given note, with "высший пилотаж"
        std::vector<notation::TNote> chord;  // bass upward; the given note marked
    };
    const std::vector<Case> cases = {
        {"D7 from A", 13, 0, {Note(5, A, 0, true), Note(6, C, 1), Note(6, E, 0), Note(6, G, 0)}},
        {"D65 from A", 14, 1, {Note(5, A, 0, true), Note(6, C, 0), Note(6, E, -1), Note(6, F, 0)}},
        {"D43 from A", 15, 2, {Note(5, A, 0, true), Note(6, C, 0), Note(6, D, 0), Note(6, F, 1)}},
        {"D2 from A", 16, 3, {Note(5, A, 0, true), Note(5, B, 0), Note(6, D, 1), Note(6, F, 1)}},
        {"D43 with G as its seventh",
         15,
         3,
         {Note(5, E, 0), Note(5, G, 0, true), Note(5, A, 0), Note(6, C, 1)}},
        {"мVII7 from B", 17, 0, {Note(5, B, 0, true), Note(6, D, 0), Note(6, F, 0), Note(6, A, 0)}},
        {"мVII65 with F sharp as its third",
         18,
         1,
         {Note(5, F, 1, true), Note(5, A, 0), Note(6, C, 1), Note(6, D, 1)}},
        {"мVII43 with B flat as its seventh",
         19,
         3,
         {Note(5, G, -1), Note(5, B, -1, true), Note(6, C, 0), Note(6, E, -1)}},
        {"мVII2 from D",
         20,
         3,
         {Note(5, D, 0, true), Note(5, E, 0), Note(5, G, 0), Note(5, B, -1)}},
        {"умVII7 from G sharp",
         21,
         0,
         {Note(5, G, 1, true), Note(5, B, 0), Note(6, D, 0), Note(6, F, 0)}},
        {"умVII65 with D as its fifth",
         22,
         2,
         {Note(5, B, 0), Note(6, D, 0, true), Note(6, F, 0), Note(6, G, 1)}},
        {"умVII43 from F",
         23,
         2,
         {Note(5, F, 0, true), Note(5, A, -1), Note(5, B, 0), Note(6, D, 0)}},
        {"умVII2 from A flat",
         24,
         3,
         {Note(5, A, -1, true), Note(5, B, 0), Note(6, D, 0), Note(6, F, 0)}},
    };
    for (const Case& c : cases) {
        // The index of the marked note in the bass-upward list is its position. Each case must
        // mark one note, since the search has no other stop. In E G A C sharp with G given it ends
        // at 1.
        int position = 0;
        while (!c.chord[static_cast<std::size_t>(position)].IsGiven) ++position;
        const notation::TNote& given = c.chord[static_cast<std::size_t>(position)];
        EXPECT_TRUE(ChordSpellable(given, static_cast<std::uint8_t>(c.kind), position)) << c.name;
        // Role and position must convert into each other. For kind 15 the bass is the fifth, role
        // 2, so the seventh, role 3, sits one place higher, at position 1.
        EXPECT_EQ(GivenPositionOf(static_cast<std::uint8_t>(c.kind), c.role), position) << c.name;
        // A correct spelling also has the correct pitches, so the same notes must pass both ways
        // of judging. A new task is built for each pass, as a second round of toggles would remove
        // the notes again.
        for (bool onKeyboard : {false, true}) {
            ChordTask task = TaskOn(given, c.kind, position, true, c.role);
            for (const auto& n : c.chord)
                if (!n.IsGiven) task.ToggleAtPosition(n);
            EXPECT_EQ(task.Judge(onKeyboard), Verdict::Right) << c.name;
        }
    }
}

TEST(Check, MessagesAndWhatIsLeft) {
    struct Case {
        const char* name;
        // The index at which the task wants the given note, counted from the bass; the notes
        // actually added may put it somewhere else.
        int position;
        std::vector<notation::TNote> added;
        Verdict verdict;
        const char* message;
    };
    // The order of the checks shows here. The given note's index comes first: alone it stands at 0
    // where 2 is wanted, and that is reported rather than the missing notes. Next comes the number
    // of notes, and last the intervals, so an octave gap in the voicing counts as a wrong chord.
    const std::vector<Case> cases = {
        {"given alone, expected on top", 2, {}, Verdict::NotThatInversion, WrongInversionMessage},
        {"given note at the wrong index",
         0,
         {Note(5, A, 0), Note(5, F, 0)},
         Verdict::NotThatInversion,
         WrongInversionMessage},
        {"two notes", 0, {Note(6, E, 0)}, Verdict::Indigestible, IndigestibleMessage},
        {"four notes",
         0,
         {Note(6, E, 0), Note(6, G, 0), Note(7, C, 0)},
         Verdict::Indigestible,
         IndigestibleMessage},
        {"open voicing", 0, {Note(6, E, 0), Note(7, G, 0)}, Verdict::Wrong, WrongChordMessage},
        {"minor instead of major",
         0,
         {Note(6, E, -1), Note(6, G, 0)},
         Verdict::Wrong,
         WrongChordMessage},
    };
    for (const Case& c : cases) {
        ChordTask task = TaskOn(Note(6, C, 0), 2, c.position);  // major, given C5
        for (const auto& n : c.added) task.ToggleAtPosition(n);
        RecordingMemo memo;
        notation::Random random(1);
        EXPECT_EQ(Checked(task, {0, 1, false}, random, memo).Result, c.verdict) << c.name;
        // An answer that is not right writes two lines, the message and then the task sentence.
        // The assertion stops the test before the indexing below can go past the end.
        ASSERT_EQ(memo.lines.size(), 2u) << c.name;
        EXPECT_EQ(memo.lines[0], c.message) << c.name;
        EXPECT_EQ(memo.lines[1], task.TaskText) << c.name;
        // The student's notes are cleared and the given one stays, so the next attempt starts from
        // the same state as a fresh task.
        ASSERT_EQ(task.Chord.Count(), 1) << c.name;
        EXPECT_TRUE(task.Chord.NoteAt(0).IsGiven) << c.name;
    }
}

// The inversion message depends on the given note's index alone. G B D F offered for kind 14 has G
// in the right place, index 0, so although it is an inversion of the same sort of chord the
// verdict is plain Wrong.
TEST(Check, SeventhMessagesAndWhatIsLeft) {
    struct Case {
        const char* name;
        int kind;
        int position;
        std::vector<notation::TNote> added;
        Verdict verdict;
        const char* message;
        int role;  // the chord tone the given note is, where the task wants it
    };
    // Given G4; D7 on it is G B D F.
    const std::vector<Case> cases = {
        {"given alone, expected on top", 16, 3, {}, Verdict::NotThatInversion,
         WrongInversionMessage, 2},
        {"a triad", 13, 0, {Note(5, B, 0), Note(6, D, 0)}, Verdict::Indigestible,
         IndigestibleMessage, 0},
        {"five notes", 13, 0, {Note(5, B, 0), Note(6, D, 0), Note(6, F, 0), Note(6, A, 0)},
         Verdict::Indigestible, IndigestibleMessage, 0},
        {"мVII7 for D7", 13, 0, {Note(5, B, -1), Note(6, D, -1), Note(6, F, 0)}, Verdict::Wrong,
         WrongChordMessage, 0},
        {"D7 for умVII7", 21, 0, {Note(5, B, 0), Note(6, D, 0), Note(6, F, 0)}, Verdict::Wrong,
         WrongChordMessage, 0},
        {"seventh an octave up", 13, 0, {Note(5, B, 0), Note(6, D, 0), Note(7, F, 0)},
         Verdict::Wrong, WrongChordMessage, 0},
        {"root position for D65", 14, 0, {Note(5, B, 0), Note(6, D, 0), Note(6, F, 0)},
         Verdict::Wrong, WrongChordMessage, 1},
    };
    for (const Case& c : cases) {
        // No role is passed, so GivenRole stays 0 while some cases expect another value.
        ChordTask task = TaskOn(Note(5, G, 0), c.kind, c.position);
        for (const auto& n : c.added) task.ToggleAtPosition(n);
        RecordingMemo memo;
        notation::Random random(1);
        const JudgedAnswer judged = Checked(task, {3, 0, false}, random, memo);
        EXPECT_EQ(judged.Result, c.verdict) << c.name;
        EXPECT_EQ(judged.Kind, c.kind) << c.name;
        // The reported role follows from kind and position. For kind 16 the seventh is in the
        // bass, so position 3 gives (3 + 3) % 4 = 2, the fifth.
        EXPECT_EQ(judged.Role, c.role) << c.name;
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
    // Checked replaces the task before it returns, so the result has to carry its own record of
    // what was judged; reading the kind from the task afterwards would give the new one.
    const JudgedAnswer judged = Checked(task, {0, 1, false}, random, memo);
    EXPECT_EQ(judged.Result, Verdict::Right);
    // What was judged, though the task is the next one by now.
    EXPECT_EQ(judged.Kind, 2);
    // The target comes from the modes passed to Checked, not from the task.
    EXPECT_EQ(judged.Target, 1);
    ASSERT_EQ(memo.lines.size(), 1u) << "no praise, just the next task";
    EXPECT_EQ(memo.lines[0], task.TaskText);
    ASSERT_EQ(task.Chord.Count(), 1);
    EXPECT_TRUE(task.Chord.NoteAt(0).IsGiven);
}

// C, E and G sharp are 60, 64 and 68, with 4 semitones between neighbours and 4 more up to the
// next C. Every inversion has the same gaps, so by pitch alone the three kinds cannot be told
// apart.
TEST(Check, KeyboardAugmentedTriadAnswersEveryAugmentedKind) {
    for (int kind : {4, 8, 12}) {
        ChordTask task = TaskOn(Note(5, C, 0), kind, 0);
        for (int pitch : {64, 68}) {  // E, G sharp
            notation::TNote key;
            // The key is spelled with a sharp when it is black. Pitch 68 gives octave 5 and
            // remainder 8, whose step is G; G sounds 67, so a sharp is added to reach 68.
            key.SetOctave(static_cast<std::uint8_t>(pitch / 12));
            key.SetStep(notation::SemitoneStep[static_cast<std::size_t>(pitch % 12)]);
            if (key.Pitch() != pitch) key.SetAccidental(1);
            task.ToggleAtPitch(key);
        }
        EXPECT_EQ(task.Judge(true), Verdict::Right) << kind;
    }
}

// Every note of a diminished seventh chord is a minor third from the next, on the keys.
TEST(Check, KeyboardDiminishedSeventhAnswersEveryDiminishedKind) {
    // All four kinds have gaps of 3 semitones, so only the staff can separate them. From C the
    // written steps are 1, 2, 2, and that pattern belongs to the inversion with the seventh in the
    // bass, kind 24.
    for (int kind : {21, 22, 23, 24}) {
        ChordTask task = TaskOn(Note(5, C, 0), kind, 0);
        for (int pitch : {63, 66, 69}) {  // the strip spells them D sharp, F sharp, A
            notation::TNote key;
            key.SetOctave(static_cast<std::uint8_t>(pitch / 12));
            key.SetStep(notation::SemitoneStep[static_cast<std::size_t>(pitch % 12)]);
            if (key.Pitch() != pitch) key.SetAccidental(1);
            task.ToggleAtPitch(key);
        }
        EXPECT_EQ(task.Judge(true), Verdict::Right) << kind;
        // Spelled as the strip spells them, C D♯ F♯ A is the secundaccord on a staff.
        EXPECT_EQ(task.Judge(false), kind == 24 ? Verdict::Right : Verdict::Wrong) << kind;
    }
}

TEST(Toggle, GivenNoteCannotBeRemovedAndStudentNotesToggle) {
    ChordTask task = TaskOn(Note(5, C, 0), 2, 0);
    // Matching by position ignores the accidental, so this click lands on the given note and must
    // neither remove it nor add a second note on the same line.
    task.ToggleAtPosition(Note(5, C, 1));  // the given note's position, another accidental
    EXPECT_EQ(task.Chord.Count(), 1);
    task.ToggleAtPosition(Note(5, E, 0));
    EXPECT_EQ(task.Chord.Count(), 2);
    task.ToggleAtPosition(Note(5, E, -2));  // same position: removes, whatever the accidental
    EXPECT_EQ(task.Chord.Count(), 1);
    // The given note is protected in matching by pitch as well.
    task.ToggleAtPitch(Note(5, C, 0));
    EXPECT_EQ(task.Chord.Count(), 1);
    task.ToggleAtPitch(Note(5, G, 0));
    // F is 65 and the double sharp makes it 67, the pitch of the G just added, so a different
    // spelling still counts as the same key.
    task.ToggleAtPitch(Note(5, F, 2));  // F double sharp is G's pitch: removes it
    EXPECT_EQ(task.Chord.Count(), 1);
}

// What a given chord makes, for "mistaken for": the kind whose intervals it has, spelled on a
// staff or by its keys alone; or what went wrong when it makes none.
TEST(ChordAnswer, WhatTheNotesMake) {
    struct Case {
        std::vector<notation::TNote> notes;
        bool onKeyboard;
        // Empty when the notes fit none of the kinds, whether through their intervals or their
        // number.
        const char* words;
    };
    const Case cases[] = {
        {{Note(5, C, 0), Note(5, E, 0), Note(5, G, 0)}, false, "мажорное трезвучие"},
        {{Note(5, E, 0), Note(5, G, 0), Note(6, C, 0)}, false, "мажорный секстаккорд"},
        {{Note(5, C, 0), Note(5, E, -1), Note(5, G, 0)}, false, "минорное трезвучие"},
        {{Note(5, G, 0), Note(5, B, 0), Note(6, D, 0), Note(6, F, 0)}, false, "доминантсептаккорд"},
        // A flat spelled as G sharp: the staff reads another chord, the keys the same one.
        {{Note(5, C, 0), Note(5, E, 0), Note(5, G, 1)}, false, "увеличенное трезвучие"},
        {{Note(5, C, 0), Note(5, E, 0), Note(5, A, -1)}, false, "увеличенный секстаккорд"},
        {{Note(5, C, 0), Note(5, E, 0), Note(5, A, -1)}, true, "увеличенное трезвучие"},
        {{Note(5, C, 0), Note(5, D, 0), Note(5, E, 0)}, false, ""},
        {{Note(5, C, 0), Note(5, E, 0)}, false, ""},
    };
    for (const Case& c : cases) {
        notation::TChord chord;
        // The notes go straight into the chord, none of them marked as given: naming a chord
        // depends on its notes and the way of reading them, not on a task.
        for (const notation::TNote& n : c.notes) chord.Add(n);
        EXPECT_EQ(ChordWords(chord, c.onKeyboard), c.words) << c.words;
    }

    ChordTask task;
    task.Chord.Add(Note(5, C, 0, true));
    task.Chord.Add(Note(5, E, 0));
    task.ChordKind = 2;
    task.TaskText = "укажите мажорное трезвучие";
    // The verdict is handed in rather than worked out, so the description must fit it: for an
    // indigestible answer the words give the number of notes instead of a chord name.
    const training::JudgedAnswer two = DescribeAnswer(task, {0, 0, false}, Verdict::Indigestible);
    // The key is made of kind, role and target; the practice of mistakes recognises a kind of task
    // by this text, so its format must stay stable.
    EXPECT_EQ(two.taskKey, "chord 2 role 0 on 0");
    EXPECT_EQ(two.taskWords, "мажорное трезвучие, данная — прима, на басовом стане");
    // Printed octaves are one lower than those passed to Note: octave 5 here is written as 4.
    EXPECT_EQ(two.givenNote, "До4");
    EXPECT_EQ(two.answer, "До4 Ми4");
    EXPECT_EQ(two.answerWords, "нот: 2");
    EXPECT_EQ(two.message, IndigestibleMessage);
    EXPECT_EQ(two.taskText, task.TaskText);
}

// "работа над ошибками": a weak kind of task comes twice as often against the others as the
// draw alone brings it.
TEST(PractisingMistakes, WeakChordTasksComeTwiceAsOften) {
    RecordingMemo memo;
    training::TrainingSession session("Triadora", training::MemoStyle::History, memo);
    notation::Random random(27);
    ChordTask task;
    // NewTask puts the key of a drawn task to this hook, and the session decides whether it is
    // asked. The lambda holds references, so session and random must outlive the task; they are
    // declared before it for that reason.
    task.asks = [&](const std::string& key) { return session.Asks(key, random.Source()); };
    const TaskModes modes{2, 0, true};  // the inversions, the given note in any role
    const int n = 30000;
    // The first run counts how often the plain draw brings each key, before practising is switched
    // on; kinds and roles need not be equally likely.
    std::map<std::string, int> plain;
    for (int i = 0; i < n; ++i) {
        task.NewTask(modes, random.Source(), memo);
        ++plain[TaskKey(task.ChordKind, task.GivenChordTone(), 0)];
    }
    const std::string weak = "chord 6 role 1 on 0";
    // This count becomes the divisor in the comparison at the end, so zero has to stop the test
    // here.
    ASSERT_GT(plain[weak], 0);
    // One mistake on the weak key and one right answer on another key are all the history the
    // session is given.
    training::JudgedAnswer wrong;
    wrong.taskKey = weak;
    session.Take(wrong, {});
    training::JudgedAnswer right;
    right.taskKey = "chord 9 role 0 on 0";
    right.right = true;
    session.Take(right, {});
    session.practiseMistakes = true;
    int weakCount = 0;
    for (int i = 0; i < n; ++i) {
        task.NewTask(modes, random.Source(), memo);
        weakCount += TaskKey(task.ChordKind, task.GivenChordTone(), 0) == weak;
    }
    // Odds are compared rather than shares, because doubling a weight doubles the odds exactly but
    // not the share. At a share of 0.1 the odds go from 0.11 to 0.22, while the share reaches only
    // about 0.18.
    const double plainOdds = double(plain[weak]) / (n - plain[weak]);
    const double odds = double(weakCount) / (n - weakCount);
    // The tolerance absorbs the sampling noise of two runs of 30000 draws; fewer draws would call
    // for a wider one.
    EXPECT_NEAR(odds / plainOdds, 2.0, 0.25);
}

}  // namespace
}  // namespace triadora::test
