// SPDX-License-Identifier: GPL-3.0-or-later
// A store filled at once with made-up answers, as a year of practice would leave it: for the
// report tests and the progress window's benchmark.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "JudgedAnswer.h"
#include "StoreSchema.h"

namespace training::test {

// Local noon of the day `daysBack` before the one holding nowMs, plus `minutes`.
inline std::int64_t LocalNoon(std::int64_t nowMs, int daysBack, int minutes = 0) {
    const std::time_t now = static_cast<std::time_t>(nowMs / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = 12;
    local.tm_min = minutes;
    local.tm_sec = 0;
    local.tm_mday -= daysBack;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local)) * 1000;
}

// `count` answers spread over `days` days before now, of a few kinds each with its own share
// right; every seventh answer is another program's, the last ones are session "now".
inline std::vector<AnswerRecord> MadeUpAnswers(int count, int days, std::int64_t nowMs) {
    static const char* const kinds[] = {"chord 1 role 0 on 0", "chord 2 role 0 on 0",
                                        "chord 6 role 1 on 2", "chord 12 role 2 on 1",
                                        "chord 9 role 0 on 0"};
    static const char* const mistaken[] = {"минорное трезвучие", "мажорное трезвучие",
                                           "увеличенное трезвучие"};
    std::vector<AnswerRecord> out;
    std::uint32_t x = 12345;
    auto next = [&x](std::uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % n;
    };
    for (int i = 0; i < count; ++i) {
        AnswerRecord r;
        r.program = i % 7 == 3 ? "Stupelka" : "Triadora";
        const int daysBack = static_cast<int>(next(static_cast<std::uint32_t>(days)));
        r.atMs = LocalNoon(nowMs, daysBack, static_cast<int>(next(240)) - 120);
        r.sessionId = i >= count - 30 ? "now" : "s" + std::to_string(daysBack);
        const std::uint32_t kind = next(5);
        r.choices = {static_cast<int>(kind % 3), static_cast<int>(kind % 2), 0};
        r.answer.taskKey = kinds[kind];
        r.answer.taskWords = std::string("задание ") + kinds[kind];
        r.answer.taskText = "укажите " + r.answer.taskWords;
        r.answer.givenNote = "До4";
        r.answer.right = next(20) < 6 + 3 * kind;
        if (!r.answer.right) {
            r.answer.message = "Ошибка. Вы указали что-то не то.";
            r.answer.answerWords = mistaken[next(kind + 1) % 3];
        }
        r.answer.answer = "До4 Ми4 Соль4";
        r.thinkMs = next(20000);
        out.push_back(r);
    }
    return out;
}

// Writes the answers into a new store at path, in one transaction.
inline bool WriteStore(const std::string& path, const std::vector<AnswerRecord>& answers) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN", nullptr, nullptr, nullptr);
    for (const char* step : SchemaSteps) sqlite3_exec(db, step, nullptr, nullptr, nullptr);
    const std::string version = "PRAGMA user_version=" + std::to_string(SchemaVersion);
    sqlite3_exec(db, version.c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO answers (program, at_ms, session, check_index, target_index,"
                       " high_level, task_key, task_words, given_note, is_right, message, answer,"
                       " think_ms, answer_words, day) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &s, nullptr);
    for (const AnswerRecord& r : answers) {
        sqlite3_reset(s);
        BindAnswer(s, r);
        if (sqlite3_step(s) != SQLITE_DONE) return false;
    }
    sqlite3_finalize(s);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace training::test
