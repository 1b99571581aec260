// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChordAnswer.h"

#include <array>

namespace triadora {

namespace {

constexpr std::array<const char*, MaxChordTones> kToneNominative = {"прима", "терция", "квинта",
                                                                    "септима"};
constexpr std::array<const char*, 3> kTargets = {"басовом стане", "скрипичном стане", "клавиатуре"};

}  // namespace

std::string TaskWords(std::uint8_t kind, std::int32_t role, int target) {
    const ChordKindRow& row = KindRow(kind);
    return std::string(row.Name) + row.FormWord + ", данная — " +
           kToneNominative[static_cast<std::size_t>(role)] + ", на " +
           kTargets[static_cast<std::size_t>(target)];
}

std::string ChordWords(const notation::TChord& chord, bool onKeyboard) {
    for (std::size_t kind = 1; kind < ChordKinds.size(); ++kind) {
        const ChordKindRow& row = ChordKinds[kind];
        if (row.ToneCount != chord.Count()) continue;
        bool matches = true;
        for (int i = 1; i < row.ToneCount && matches; ++i) {
            const auto at = static_cast<std::size_t>(i - 1);
            const int d = int{chord.NoteAt(i).Diatonic()} - int{chord.NoteAt(i - 1).Diatonic()};
            const int s = int{chord.NoteAt(i).Pitch()} - int{chord.NoteAt(i - 1).Pitch()};
            matches = s == row.Semitones[at] && (onKeyboard || d == row.Steps[at]);
        }
        if (matches) return std::string(row.Name) + row.FormWord;
    }
    return "";
}

training::JudgedAnswer DescribeAnswer(const ChordTask& task, const TaskModes& modes,
                                      Verdict verdict) {
    training::JudgedAnswer answer;
    const std::int32_t role = task.GivenChordTone();
    answer.taskKey = TaskKey(task.ChordKind, role, modes.TargetIndex);
    answer.taskWords = TaskWords(task.ChordKind, role, modes.TargetIndex);
    answer.taskText = task.TaskText;
    answer.right = verdict == Verdict::Right;
    answer.message = VerdictMessage(verdict);
    for (int i = 0; i < task.Chord.Count(); ++i) {
        const notation::TNote& note = task.Chord.NoteAt(i);
        if (note.IsGiven) answer.givenNote = notation::SpelledName(note);
        if (!answer.answer.empty()) answer.answer += ' ';
        answer.answer += notation::SpelledName(note);
    }
    if (!answer.right) {
        answer.answerWords = ChordWords(task.Chord, modes.TargetIndex == 2);
        if (answer.answerWords.empty()) {
            switch (verdict) {
                case Verdict::Indigestible:
                    answer.answerWords = "нот: " + std::to_string(task.Chord.Count());
                    break;
                case Verdict::NotThatInversion:
                    answer.answerWords = "данная нота не на месте";
                    break;
                default:
                    answer.answerWords = "аккорд не из заданий";
                    break;
            }
        }
    }
    return answer;
}

}  // namespace triadora
