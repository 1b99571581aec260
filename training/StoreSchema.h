// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

namespace training {

// The store's schema as it grew: entry v-1 takes a store from version v-1 to v (kept in
// PRAGMA user_version). A store is only ever changed by running the steps it lacks, in order.
inline constexpr std::array<const char*, 2> SchemaSteps = {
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
};

inline constexpr int SchemaVersion = static_cast<int>(SchemaSteps.size());

}  // namespace training
