// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChordTask.h"

namespace triadora {

using notation::TNote;

namespace {

int PitchDistance(const TNote& from, const TNote& to) {
    return int{to.Pitch()} - int{from.Pitch()};
}

int IntervalCount(std::uint8_t kind) { return KindRow(kind).ToneCount - 1; }

}  // namespace

const char* ChordFormWord(std::uint8_t kind) { return KindRow(kind).FormWord; }

ToneOffsets ChordToneOffsets(std::uint8_t kind) {
    const ChordKindRow& row = KindRow(kind);
    ToneOffsets out{};
    for (int i = 0; i < IntervalCount(kind); ++i) {
        const auto at = static_cast<std::size_t>(i);
        out.Steps[at + 1] = out.Steps[at] + row.Steps[at];
        out.Semitones[at + 1] = out.Semitones[at] + row.Semitones[at];
    }
    return out;
}

bool ChordSpellable(const TNote& given, std::uint8_t kind, std::int32_t givenPosition) {
    const ChordKindRow& row = KindRow(kind);
    TNote x;
    int ds = 0;
    int dm = 0;
    for (int i = givenPosition - 1; i >= 0; --i) {
        ds += row.Steps[static_cast<std::size_t>(i)];
        dm += row.Semitones[static_cast<std::size_t>(i)];
        x.SetDiatonic(static_cast<std::uint8_t>((given.Diatonic() - ds) & 0xFF));
        x.SetAccidental(-2);
        if (dm > PitchDistance(x, given)) return false;
        x.SetAccidental(2);
        if (dm < PitchDistance(x, given)) return false;
    }
    ds = 0;
    dm = 0;
    for (int i = givenPosition; i < IntervalCount(kind); ++i) {
        ds += row.Steps[static_cast<std::size_t>(i)];
        dm += row.Semitones[static_cast<std::size_t>(i)];
        x.SetDiatonic(static_cast<std::uint8_t>((given.Diatonic() + ds) & 0xFF));
        x.SetAccidental(-2);
        if (dm < PitchDistance(given, x)) return false;
        x.SetAccidental(2);
        if (dm > PitchDistance(given, x)) return false;
    }
    return true;
}

std::string TaskSentence(std::uint8_t kind, bool highLevel, std::int32_t givenRole) {
    const ChordKindRow& row = KindRow(kind);
    std::string text = std::string("укажите ") + row.Name + row.FormWord;
    if (highLevel)
        text = std::string("принимая данную ноту за ") +
               ChordToneNames[static_cast<std::size_t>(givenRole)] + " " + row.ToneOf + " " + text;
    return text;
}

std::int32_t GivenPositionOf(std::uint8_t kind, std::int32_t givenRole) {
    const ChordKindRow& row = KindRow(kind);
    return (givenRole - row.Inversion + row.ToneCount) % row.ToneCount;
}

const char* VerdictMessage(Verdict verdict) {
    switch (verdict) {
        case Verdict::NotThatInversion: return WrongInversionMessage;
        case Verdict::Indigestible: return IndigestibleMessage;
        case Verdict::Wrong: return WrongChordMessage;
        case Verdict::Right: break;
    }
    return "";
}

std::string TaskKey(std::uint8_t kind, std::int32_t role, int target) {
    return "chord " + std::to_string(kind) + " role " + std::to_string(role) + " on " +
           std::to_string(target);
}

void ChordTask::NewTask(const TaskModes& modes, const training::RandomSource& random, Memo& memo) {
    // Drawn again, given note and all, while it is a task "работа над ошибками" passes over.
    do {
        DrawTask(modes, random);
    } while (asks && !asks(TaskKey(ChordKind, GivenChordTone(), modes.TargetIndex)));
    TaskText = TaskSentence(ChordKind, modes.HighLevel, GivenRole);
    memo.AppendLine(TaskText);
}

void ChordTask::DrawTask(const TaskModes& modes, const training::RandomSource& random) {
    TNote given;
    int pitch = 0;
    switch (modes.TargetIndex) {
        case 0: pitch = 39 + random(17); break;
        case 1: pitch = 59 + random(22); break;
        default: pitch = 33 + random(60); break;
    }
    switch (pitch % 12) {
        case 1: case 3: case 6: case 8: case 10: ++pitch; break;
        default: break;
    }
    given.SetOctave(static_cast<std::uint8_t>(pitch / 12));
    given.SetStep(notation::SemitoneStep[static_cast<std::size_t>(pitch % 12)]);
    given.SetAccidental(random(3) - 1);
    given.IsGiven = true;

    const TaskGroup& group = TaskGroups[static_cast<std::size_t>(modes.CheckIndex)];
    GivenRole = modes.HighLevel ? random(GroupToneCount(group)) : 0;
    do {
        Chord.Clear();
        Chord.Add(given);
        ChordKind = static_cast<std::uint8_t>(group.FirstKind +
                                              random(group.LastKind - group.FirstKind + 1));
        GivenPosition = modes.HighLevel ? GivenPositionOf(ChordKind, GivenRole) : 0;
    } while (!ChordSpellable(given, ChordKind, GivenPosition));
}

std::int32_t ChordTask::GivenChordTone() const {
    const ChordKindRow& row = KindRow(ChordKind);
    return (row.Inversion + GivenPosition) % row.ToneCount;
}

Verdict ChordTask::Judge(bool onKeyboard) const {
    if (Chord.Count() <= GivenPosition || !Chord.NoteAt(GivenPosition).IsGiven)
        return Verdict::NotThatInversion;
    const ChordKindRow& row = KindRow(ChordKind);
    if (Chord.Count() != row.ToneCount) return Verdict::Indigestible;

    bool matches = true;
    for (int i = 1; i < row.ToneCount; ++i) {
        const TNote& a = Chord.NoteAt(i - 1);
        const TNote& b = Chord.NoteAt(i);
        const int d = int{b.Diatonic()} - int{a.Diatonic()};
        if (d > 8) return Verdict::Wrong;
        const int s = int{b.Pitch()} - int{a.Pitch()};
        if (s > 8) return Verdict::Wrong;
        const auto at = static_cast<std::size_t>(i - 1);
        if (s != row.Semitones[at] || (!onKeyboard && d != row.Steps[at])) matches = false;
    }
    return matches ? Verdict::Right : Verdict::Wrong;
}

JudgedAnswer ChordTask::Check(const TaskModes& modes, const training::RandomSource& random,
                           Memo& memo) {
    const JudgedAnswer judged{ChordKind, GivenChordTone(), modes.HighLevel, modes.TargetIndex,
                              Judge(modes.TargetIndex == 2)};
    if (judged.Result == Verdict::Right) {
        Chord.Clear();
        NewTask(modes, random, memo);
    }
    RemoveUserNotes();
    return judged;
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
