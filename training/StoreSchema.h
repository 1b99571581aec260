// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

#include "JudgedAnswer.h"

struct sqlite3_stmt;

namespace training {

// The store's schema as it grew: entry v-1 takes a store from version v-1 to v (kept in
// PRAGMA user_version). A store is only ever changed by running the steps it lacks, in order.
inline constexpr std::array<const char*, 3> SchemaSteps = {
    // 1: one row per judged answer.
    "CREATE TABLE answers ("
    " id INTEGER PRIMARY KEY,"
    " program TEXT NOT NULL,"
    " at_ms INTEGER NOT NULL,"
    " session TEXT NOT NULL,"
    " check_index INTEGER NOT NULL,"
    " target_index INTEGER NOT NULL,"
    " high_level INTEGER,"
    " task_key TEXT NOT NULL,"
    " task_words TEXT NOT NULL,"
    " given_note TEXT NOT NULL,"
    " is_right INTEGER NOT NULL,"
    " message TEXT NOT NULL,"
    " answer TEXT NOT NULL,"
    " think_ms INTEGER NOT NULL);",
    // 2: what a wrong answer amounts to, for "mistaken for"; reports read by program and time.
    "ALTER TABLE answers ADD COLUMN answer_words TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX answers_by_time ON answers(program, at_ms);",
    // 3: the local day of each answer, and an index that holds all a report reads, so that a
    // year of answers is counted without a look at the rows themselves.
    "ALTER TABLE answers ADD COLUMN day INTEGER NOT NULL DEFAULT 0;"
    "UPDATE answers SET day = CAST(strftime('%Y%m%d', at_ms / 1000, 'unixepoch', 'localtime')"
    " AS INTEGER);"
    "DROP INDEX answers_by_time;"
    "CREATE INDEX answers_for_report ON answers(program, at_ms, is_right, task_key, task_words,"
    " answer_words, day);",
};

// The local calendar day of a moment, as the store keeps it: 20270103.
int LocalDay(long long atMs);

// Binds an answer to parameters 1..15 of an INSERT that names, in this order, program, at_ms,
// session, check_index, target_index, high_level, task_key, task_words, given_note, is_right,
// message, answer, think_ms, answer_words and day.
void BindAnswer(sqlite3_stmt* statement, const AnswerRecord& record);

inline constexpr int SchemaVersion = static_cast<int>(SchemaSteps.size());

}  // namespace training
