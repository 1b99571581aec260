// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "JudgedAnswer.h"

namespace training {

// The periods the progress window offers, in its order.
enum class Period { Session, Today, Week, Month, All };

// Local midnight that opens the period (today, 7 or 30 days counting today); 0 for the
// session and all time.
std::int64_t PeriodStartMs(Period period, std::int64_t nowMs);

struct ReportQuery {
    std::string program;
    Period period = Period::All;
    std::string sessionId;  // for Period::Session
    std::int64_t nowMs = 0;
};

struct KindRow {
    std::string key;
    std::string words;
    int answers = 0;
    int right = 0;
    std::string mistakenFor;  // the wrong answer given most often, in words; empty if none
    int mistakenCount = 0;
};

struct DayRow {
    std::string day;  // local date, YYYY-MM-DD
    int answers = 0;
    int right = 0;
};

struct Report {
    std::vector<KindRow> kinds;  // weakest first
    std::vector<DayRow> days;    // oldest first, days with answers only
    int answers = 0;
    int right = 0;
    std::string error;  // in Russian, when the file could not be read; the rest still holds `extra`
};

// Reads the period's answers from the file at path (none when empty) together with `extra`,
// answers that are not in it (waiting, or never to be written).
Report LoadReport(const std::string& path, const std::vector<AnswerRecord>& extra,
                  const ReportQuery& query);

// The period's answers, one line each under a header row, as UTF-8 CSV. Returns an error
// in Russian, empty on success.
std::string ExportCsv(const std::string& path, const std::vector<AnswerRecord>& extra,
                      const ReportQuery& query, const std::string& csvPath);

}  // namespace training
