// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChordTask.h"

namespace triadora {

using notation::TNote;

namespace {

// Draws a random given note and chord kind, words the task and grades the student's chord by its
// stacked intervals. NewTask redraws the kind until ChordSpellable accepts it and leaves
// ChordKind, GivenPosition and TaskText for later. The toggles then edit the same Chord, Judge
// compares it with the pattern tables, and Check turns the verdict into memo lines, a next task if
// right, and a chord stripped of student notes.
struct Digits {
    std::array<int, 9> step{};
    std::array<int, 9> semi{};
    int count = 0;
};

// The last decimal digit comes off first, so the arrays fill from the end. Kind 6 has patterns 23
// and 35, giving steps {2, 3} and semitones {3, 5}.
Digits SplitPatterns(std::uint8_t kind) {
    Digits out;
    out.count = ChordIntervalCount[kind];
    int steps = ChordStepPattern[kind];
    int semis = ChordSemitonePattern[kind];
    for (int i = out.count - 1; i >= 0; --i) {
        out.step[static_cast<std::size_t>(i)] = steps % 10;
        out.semi[static_cast<std::size_t>(i)] = semis % 10;
        steps /= 10;
        semis /= 10;
    }
    return out;
}

int PitchDistance(const TNote& from, const TNote& to) {
    return int{to.Pitch()} - int{from.Pitch()};
}

}  // namespace

const char* ChordFormWord(std::uint8_t kind) {
    if (kind <= 4) return " трезвучие";
    if (kind <= 8) return " секстаккорд";
    return " квартсекстаккорд";
}

ToneOffsets ChordToneOffsets(std::uint8_t kind) {
    const Digits d = SplitPatterns(kind);
    return {{0, d.step[0], d.step[0] + d.step[1]}, {0, d.semi[0], d.semi[0] + d.semi[1]}};
}

bool ChordSpellable(const TNote& given, std::uint8_t kind, std::int32_t givenPosition) {
    const Digits d = SplitPatterns(kind);
    TNote x;
    int ds = 0;
    int dm = 0;
    for (int i = givenPosition - 1; i >= 0; --i) {
        ds += d.step[static_cast<std::size_t>(i)];
        dm += d.semi[static_cast<std::size_t>(i)];
        x.SetDiatonic(static_cast<std::uint8_t>((given.Diatonic() - ds) & 0xFF));
        x.SetAccidental(-2);
        // Below the given note a flat widens the gap, so the double flat sets the upper bound here
        // but the lower bound in the upward loop.
        if (dm > PitchDistance(x, given)) return false;
        x.SetAccidental(2);
        if (dm < PitchDistance(x, given)) return false;
    }
    ds = 0;
    dm = 0;
    for (int i = givenPosition; i < d.count; ++i) {
        ds += d.step[static_cast<std::size_t>(i)];
        dm += d.semi[static_cast<std::size_t>(i)];
        x.SetDiatonic(static_cast<std::uint8_t>((given.Diatonic() + ds) & 0xFF));
        x.SetAccidental(-2);
        if (dm < PitchDistance(given, x)) return false;
        x.SetAccidental(2);
        // B sharp as the bass of kind 4 needs a fifth of 8 semitones, but F double sharp lies only
        // 7 above it, so the kind is refused.
        if (dm > PitchDistance(given, x)) return false;
    }
    return true;
}

std::string TaskSentence(std::uint8_t kind, bool highLevel, std::int32_t givenRole) {
    std::string text = std::string("укажите ") + ChordKindNames[kind] + ChordFormWord(kind);
    if (highLevel)
        text = std::string("принимая данную ноту за ") +
               ChordToneNames[static_cast<std::size_t>(givenRole)] + " трезвучия " + text;
    return text;
}

void ChordTask::NewTask(const TaskModes& modes, notation::Random& random, Memo& memo) {
    TNote given;
    int pitch = 0;
    switch (modes.TargetIndex) {
        case 0: pitch = 39 + random(17); break;
        case 1: pitch = 59 + random(22); break;
        default: pitch = 33 + random(60); break;
    }
    switch (pitch % 12) {
        // A black key moves up to the next white one, so 39 becomes 40; the accidental is drawn
        // separately below.
        case 1: case 3: case 6: case 8: case 10: ++pitch; break;
        default: break;
    }
    given.SetOctave(static_cast<std::uint8_t>(pitch / 12));
    given.SetStep(notation::SemitoneStep[static_cast<std::size_t>(pitch % 12)]);
    given.SetAccidental(random(3) - 1);
    given.IsGiven = true;

    GivenRole = modes.HighLevel ? random(3) : 0;
    do {
        Chord.Clear();
        Chord.Add(given);
        switch (modes.CheckIndex) {
            case 0: ChordKind = static_cast<std::uint8_t>(1 + random(2)); break;
            case 1: ChordKind = static_cast<std::uint8_t>(1 + random(4)); break;
            default: ChordKind = static_cast<std::uint8_t>(5 + random(8)); break;
        }
        if (modes.HighLevel) {
            const int inversion = ChordKind <= 4 ? 0 : ChordKind <= 8 ? 1 : 2;
            GivenPosition = GivenRole - inversion;
            // Inversion n puts tone n in the bass, so roles shift down and wrap: role 0 in kind 6
            // gives -1, then 2, the top note.
            if (GivenPosition < 0) GivenPosition += 3;
        } else {
            GivenPosition = 0;
        }
    } while (!ChordSpellable(given, ChordKind, GivenPosition));

    TaskText = TaskSentence(ChordKind, modes.HighLevel, GivenRole);
    memo.AppendLine(TaskText);
}

Verdict ChordTask::Judge(bool onKeyboard) const {
    // The count test keeps NoteAt in range: with GivenPosition 2 and no student notes yet, the
    // single given note cannot fill place 2.
    if (Chord.Count() <= GivenPosition || !Chord.NoteAt(GivenPosition).IsGiven)
        return Verdict::NotThatInversion;
    if (Chord.Count() != 3) return Verdict::Indigestible;

    int steps = 0;
    int semis = 0;
    for (int i = 1; i <= 2; ++i) {
        const TNote& a = Chord.NoteAt(i - 1);
        const TNote& b = Chord.NoteAt(i);
        const int d = int{b.Diatonic()} - int{a.Diatonic()};
        if (d > 8) return Verdict::Wrong;
        const int s = int{b.Pitch()} - int{a.Pitch()};
        // A gap above 8 could spill into the next digit: 3 and 14 would add up to 44 and pass for
        // kind 4.
        if (s > 8) return Verdict::Wrong;
        steps = steps * 10 + d;
        semis = semis * 10 + s;
    }
    // On the keys D sharp and E flat are the same, so the step pattern is taken as met. On a staff
    // C, D sharp, G gives steps 13, not 22, and is wrong.
    if (onKeyboard) steps = ChordStepPattern[ChordKind];
    if (semis != ChordSemitonePattern[ChordKind] || steps != ChordStepPattern[ChordKind])
        return Verdict::Wrong;
    return Verdict::Right;
}

Verdict ChordTask::Check(const TaskModes& modes, notation::Random& random, Memo& memo) {
    const Verdict verdict = Judge(modes.TargetIndex == 2);
    switch (verdict) {
        case Verdict::Right:
            Chord.Clear();
            NewTask(modes, random, memo);
            break;
        case Verdict::NotThatInversion:
            memo.AppendLine(WrongInversionMessage);
            memo.AppendLine(TaskText);
            break;
        case Verdict::Indigestible:
            memo.AppendLine(IndigestibleMessage);
            memo.AppendLine(TaskText);
            break;
        case Verdict::Wrong:
            memo.AppendLine(WrongChordMessage);
            memo.AppendLine(TaskText);
            break;
    }
    // After a right answer the chord already holds just the new given note, so this matters only
    // for a retry.
    RemoveUserNotes();
    return verdict;
}

void ChordTask::RemoveUserNotes() {
    int i = 0;
    while (i < Chord.Count()) {
        if (Chord.NoteAt(i).IsGiven)
            ++i;
        else
            Chord.Delete(i);
    }
}

// An accidental does not change the position, so replacing C by C sharp takes two clicks: one
// removes, one adds.
void ChordTask::ToggleAtPosition(const TNote& cursor) {
    const int i = Chord.IndexOfDiatonic(cursor);
    if (i == -1)
        Chord.Add(cursor);
    else if (!Chord.NoteAt(i).IsGiven)
        Chord.Delete(i);
}

void ChordTask::ToggleAtPitch(const TNote& cursor) {
    const int j = Chord.IndexOfPitch(cursor.Pitch());
    if (j == -1)
        Chord.Add(cursor);
    else if (!Chord.NoteAt(j).IsGiven)
        Chord.Delete(j);
}

}  // namespace triadora
