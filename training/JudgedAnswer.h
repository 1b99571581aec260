// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace training {

// One judged answer as both trainers give it: what was asked, the verdict and what was given.
struct JudgedAnswer {
    // What was asked, stable across versions and sessions: the kind of task, e.g.
    // "chord 6 role 0 on 1" or "interval 2 4 up". Counts and weak spots are kept by it.
    std::string taskKey;
    std::string taskWords;  // the kind of task in the window's words: "мажорный секстаккорд"
    std::string taskText;   // the sentence shown, written to the memo again after a wrong answer
    std::string givenNote;  // the given note, as named on the staff: "Ми♭4"
    bool right = false;
    std::string message;  // the memo's message for a wrong answer; empty when right
    std::string answer;   // the notes the student gave
    std::string answerWords;  // what the answer amounts to, in the task's words
};

// The window's choices the answer was given under, as item indexes.
struct TaskChoices {
    int check = 0;       // "Проверить"
    int target = 0;      // "На"
    int highLevel = -1;  // "высший пилотаж": 0 or 1; -1 where the window has no such box
};

// One row of the store.
struct AnswerRecord {
    std::string program;    // "Triadora" or "Stupelka"
    std::int64_t atMs = 0;  // when answered, milliseconds since 1970 (UTC)
    std::string sessionId;  // one per run of a program
    TaskChoices choices;
    JudgedAnswer answer;
    std::int64_t thinkMs = 0;  // from the task appearing to this answer
};

}  // namespace training
