// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressReport.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>

#include "StoreSchema.h"

namespace training {

namespace {

// Turns stored answers, together with those still waiting in memory, into a summary or a CSV file.
// Source opens the database read-only, or an empty one in memory if that fails, and puts the
// waiting answers in a temporary table with the same columns. Its Prepare writes both tables and
// the period's condition into a query, so LoadReport and ExportCsv see one set of rows. LoadReport
// runs three such queries, for kinds, mistakes and days; ExportCsv runs one and writes a line per
// row.
constexpr const char* kColumns =
    "program, at_ms, session, check_index, target_index, high_level, task_key, task_words,"
    " given_note, is_right, message, answer, think_ms, answer_words, day";

// A connection over the file, read-only, with the extra answers in a table beside it.
class Source {
  public:
    Source(const std::string& path, const std::vector<AnswerRecord>& extra, std::string& error) {
        bool withFile = false;
        // A file that cannot be opened, for instance because none has been made yet, sets no
        // error: the report then covers only the extra answers.
        if (!path.empty() &&
            sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db_, 100);
            // Opening does not yet read the file, so a small query shows whether the table is
            // there and readable. Its error is reported, but the report still goes on with the
            // extra answers.
            withFile = sqlite3_exec(db_, "SELECT 1 FROM answers LIMIT 1", nullptr, nullptr,
                                    nullptr) == SQLITE_OK;
            if (!withFile)
                error = std::string("Файл успехов не читается: ") + sqlite3_errmsg(db_) + ".";
        }
        if (!withFile) {
            // SQLite usually hands out a connection even when opening fails, so it has to be
            // closed before db_ is used again.
            sqlite3_close_v2(db_);
            db_ = nullptr;
            sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE, nullptr);
        }
        withFile_ = withFile;
        // A temporary table lives outside the main database, so it can be made on a read-only
        // connection. The INSERT below names no columns, so the order in kColumns must match the
        // numbering in BindAnswer.
        Exec(std::string("CREATE TEMP TABLE extra (") + kColumns + ")");
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO extra VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &s,
                           nullptr);
        Exec("BEGIN");
        for (const AnswerRecord& r : extra) {
            sqlite3_reset(s);
            BindAnswer(s, r);
            sqlite3_step(s);
        }
        Exec("COMMIT");
        sqlite3_finalize(s);
    }
    ~Source() { sqlite3_close_v2(db_); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // A statement over the period's answers: $SRC in sql stands for them, with the columns
    // named alone, so that the file's report index holds all that is read.
    sqlite3_stmt* Prepare(const std::string& sql, const std::string& columns,
                          const ReportQuery& q) {
        // The numbered parameters let both halves of the union share one binding. Each condition
        // uses ?1 and just one of ?2 and ?3; the value for the other has no effect.
        const std::string cond = q.period == Period::Session ? "program = ?1 AND session = ?3"
                                                             : "program = ?1 AND at_ms >= ?2";
        const std::string arm = "SELECT " + columns + " FROM %s WHERE " + cond;
        auto from = [&arm](const char* table) {
            std::string a = arm;
            a.replace(a.find("%s"), 2, table);
            return a;
        };
        std::string full = sql;
        const std::string mark = "$SRC";
        // UNION ALL keeps equal rows. A plain UNION would merge two right answers of the same day
        // into one and spoil the counts.
        full.replace(
            full.find(mark), mark.size(),
            "(" + (withFile_ ? from("main.answers") + " UNION ALL " : "") + from("extra") + ")");
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, full.c_str(), -1, &s, nullptr);
        sqlite3_bind_text(s, 1, q.program.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, PeriodStartMs(q.period, q.nowMs));
        sqlite3_bind_text(s, 3, q.sessionId.c_str(), -1, SQLITE_TRANSIENT);
        return s;
    }

  private:
    void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
    sqlite3* db_ = nullptr;
    bool withFile_ = false;
};

std::string Text(sqlite3_stmt* s, int i) {
    const auto* t = sqlite3_column_text(s, i);
    return t != nullptr ? reinterpret_cast<const char*>(t) : "";
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// 5" becomes "5""".
std::string CsvField(const std::string& v) {
    if (v.find_first_of(",\"\n\r") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

}  // namespace

// Gives local midnight of the period's first day, today included: a week goes back 6 days and a
// month 29. Session and All give 0; Prepare selects a session by its id instead.
std::int64_t PeriodStartMs(Period period, std::int64_t nowMs) {
    int daysBack = 0;
    switch (period) {
        case Period::Session:
        case Period::All:
            return 0;
        case Period::Today:
            daysBack = 0;
            break;
        case Period::Week:
            daysBack = 6;
            break;
        case Period::Month:
            daysBack = 29;
            break;
    }
    const std::time_t now = static_cast<std::time_t>(nowMs / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // The day may fall to zero or below, and mktime carries it into the month before: 3 March less
    // 6 is day -3, which is 25 February in a common year.
    local.tm_mday -= daysBack;
    // Lets mktime work out whether summer time held on that day, which may differ from today.
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local)) * 1000;
}

Report LoadReport(const std::string& path, const std::vector<AnswerRecord>& extra,
                  const ReportQuery& query) {
    Report report;
    Source source(path, extra, report.error);

    std::map<std::string, KindRow> kinds;
    sqlite3_stmt* s = source.Prepare(
        "SELECT task_key, max(task_words), count(*), sum(is_right) FROM $SRC GROUP BY task_key",
        "task_key, task_words, is_right", query);
    while (sqlite3_step(s) == SQLITE_ROW) {
        KindRow row{Text(s, 0), Text(s, 1), sqlite3_column_int(s, 2), sqlite3_column_int(s, 3),
                    {},         0};
        report.answers += row.answers;
        report.right += row.right;
        kinds[row.key] = row;
    }
    sqlite3_finalize(s);

    // Ties go to the first in alphabetical order, so the window does not flicker between them.
    s = source.Prepare(
        "SELECT task_key, answer_words, count(*) AS n FROM $SRC WHERE is_right = 0"
        " AND answer_words <> '' GROUP BY task_key, answer_words ORDER BY task_key, n DESC,"
        " answer_words",
        "task_key, answer_words, is_right", query);
    while (sqlite3_step(s) == SQLITE_ROW) {
        KindRow& row = kinds[Text(s, 0)];
        // Rows of one key come with the most frequent mistake first, so only the first is kept; a
        // count of 0 means none has been taken yet.
        if (row.mistakenCount == 0) {
            row.mistakenFor = Text(s, 1);
            row.mistakenCount = sqlite3_column_int(s, 2);
        }
    }
    sqlite3_finalize(s);

    for (auto& [key, row] : kinds) report.kinds.push_back(row);
    std::sort(report.kinds.begin(), report.kinds.end(), [](const KindRow& a, const KindRow& b) {
        // a.right / a.answers < b.right / b.answers, without division
        const long long l = static_cast<long long>(a.right) * b.answers;
        const long long r = static_cast<long long>(b.right) * a.answers;
        if (l != r) return l < r;
        if (a.answers != b.answers) return a.answers > b.answers;
        return a.key < b.key;
    });

    s = source.Prepare("SELECT day, count(*), sum(is_right) FROM $SRC GROUP BY day ORDER BY day",
                       "day, is_right", query);
    while (sqlite3_step(s) == SQLITE_ROW) {
        const int day = sqlite3_column_int(s, 0);
        char text[16];
        // Undoes the packing of LocalDay: 20240307 gives 2024, then 202403 % 100 = 3, then 7,
        // printed as 2024-03-07. Days without answers have no row.
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", day / 10000, day / 100 % 100, day % 100);
        report.days.push_back({text, sqlite3_column_int(s, 1), sqlite3_column_int(s, 2)});
    }
    sqlite3_finalize(s);
    return report;
}

std::string ExportCsv(const std::string& path, const std::vector<AnswerRecord>& extra,
                      const ReportQuery& query, const std::string& csvPath) {
    std::string error;
    Source source(path, extra, error);
    std::ofstream out(csvPath, std::ios::binary | std::ios::trunc);
    if (!out) return "Файл «" + csvPath + "» не удалось создать.";
    out << "программа,время,проверить,на,высший пилотаж,задание,ключ задания,данная нота,"
           "верно,сообщение,ответ,ответ означает,мс на ответ\n";
    // The order of the columns must follow the heading written above, and the loop below counts on
    // 13 of them with is_right at index 8.
    sqlite3_stmt* s = source.Prepare(
        "SELECT program, datetime(at_ms / 1000, 'unixepoch', 'localtime'), check_index,"
        " target_index, high_level, task_words, task_key, given_note, is_right, message, answer,"
        " answer_words, think_ms FROM $SRC ORDER BY at_ms",
        kColumns, query);
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int i = 0; i < 13; ++i) {
            if (i > 0) out << ',';
            if (i == 8)
                out << (sqlite3_column_int(s, i) != 0 ? "да" : "нет");
            else
                out << CsvField(Text(s, i));
        }
        out << '\n';
    }
    sqlite3_finalize(s);
    // Closing flushes what is still buffered, so the check after it also catches a write that
    // fails only now, as on a full disk.
    out.close();
    if (!out) return "Файл «" + csvPath + "» не удалось записать.";
    // Empty on success. If the database could not be read, its error is returned although the CSV
    // was written with the extra answers.
    return error;
}

}  // namespace training
