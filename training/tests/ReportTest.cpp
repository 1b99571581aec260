// SPDX-License-Identifier: GPL-3.0-or-later
// What the progress window shows, read from a generated store and counted again here by
// hand: per kind of task weakest first with its most frequent wrong answer, per day, per
// period; answers not yet in the file; the CSV a teacher gets.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "GeneratedStore.h"
#include "ProgressReport.h"
#include "TestFolder.h"

namespace training {
namespace {

// Writes answers to a real SQLite file, reads them back through LoadReport and ExportCsv and
// compares the result with counts made from the same vector. Day and InPeriod state the period
// rules a second time, apart from the report, so that the two have to agree. The fixture takes the
// time once per test and hands the same value to the generator, to the hand count and to the
// query; a second reading of the clock could fall on another day.
std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The local calendar day as text. With the year first and zeros filled in, text order is date
// order, which the >= in InPeriod and the sorted map of days both rely on.
std::string Day(std::int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

bool InPeriod(const AnswerRecord& r, Period period, std::int64_t now) {
    const std::int64_t day = 24LL * 3600 * 1000;
    switch (period) {
        case Period::Session:
            // The same word goes into the query below as its session, so the two must be changed
            // together.
            return r.sessionId == "now";
        case Period::All:
            return true;
        case Period::Today:
            return Day(r.atMs) == Day(now);
        case Period::Week:
            // Seven calendar days, today included. With now at 15:00 on the 10th, the first
            // condition reaches back to 15:00 on the 3rd and the second to midnight at the start
            // of the 4th, so an answer from the evening of the 3rd is out.
            return r.atMs > now - 7 * day && Day(r.atMs) >= Day(now - 6 * day);
        case Period::Month:
            return r.atMs > now - 30 * day && Day(r.atMs) >= Day(now - 29 * day);
    }
    return false;
}

class ReportTest : public ::testing::Test {
  protected:
    // Members are built in the order of declaration and path_ is made from folder_, so folder_ has
    // to stay first.
    test::TestFolder folder_;
    std::string path_ = folder_.Path() + "/answers.sqlite";
    std::int64_t now_ = Now();
};

TEST_F(ReportTest, AGeneratedStoreReadsAsCountedByHand) {
    const std::vector<AnswerRecord> answers = test::MadeUpAnswers(3000, 45, now_);
    ASSERT_TRUE(test::WriteStore(path_, answers));
    for (Period period :
         {Period::Session, Period::Today, Period::Week, Period::Month, Period::All}) {
        SCOPED_TRACE(static_cast<int>(period));
        std::map<std::string, DayRow> days;
        std::map<std::string, KindRow> kinds;
        // Per kind of task, how often each wrong answer was given, by its words.
        std::map<std::string, std::map<std::string, int>> wrong;
        int total = 0;
        for (const AnswerRecord& r : answers) {
            if (r.program != "Triadora" || !InPeriod(r, period, now_)) continue;
            ++total;
            DayRow& d = days[Day(r.atMs)];
            d.day = Day(r.atMs);
            ++d.answers;
            KindRow& k = kinds[r.answer.taskKey];
            ++k.answers;
            if (r.answer.right) {
                ++d.right;
                ++k.right;
            } else {
                ++wrong[r.answer.taskKey][r.answer.answerWords];
            }
        }
        // Without this an empty period would compare nothing with nothing and pass.
        ASSERT_GT(total, 0);
        // The empty braces are the answers waiting beside the file: here there are none, so the
        // figures come from the file alone.
        const Report report = LoadReport(path_, {}, {"Triadora", period, "now", now_});
        EXPECT_TRUE(report.error.empty());
        EXPECT_EQ(report.answers, total);

        ASSERT_EQ(report.days.size(), days.size());
        // The map runs from the oldest day to the newest, so walking both together also checks the
        // order of the report's days. The sizes were asserted equal first, which keeps this
        // iterator from running past the end.
        auto expected = days.begin();
        for (const DayRow& d : report.days) {
            EXPECT_EQ(d.day, expected->first);
            EXPECT_EQ(d.answers, expected->second.answers) << d.day;
            EXPECT_EQ(d.right, expected->second.right) << d.day;
            ++expected;
        }

        ASSERT_EQ(report.kinds.size(), kinds.size());
        for (std::size_t i = 0; i < report.kinds.size(); ++i) {
            const KindRow& row = report.kinds[i];
            EXPECT_EQ(row.words, "задание " + row.key);
            EXPECT_EQ(row.answers, kinds[row.key].answers) << row.key;
            EXPECT_EQ(row.right, kinds[row.key].right) << row.key;
            if (i > 0) {
                const KindRow& prev = report.kinds[i - 1];
                // The factor 1.0 makes the division a real one; whole numbers would give 0 for
                // every share below one. Equal shares may stand in either order.
                EXPECT_LE(1.0 * prev.right / prev.answers, 1.0 * row.right / row.answers)
                    << "not weakest first";
            }
            int most = 0;
            // A kind without mistakes has an empty map here, and most stays 0.
            for (const auto& [words, n] : wrong[row.key]) most = std::max(most, n);
            EXPECT_EQ(row.mistakenCount, most) << row.key;
            if (most > 0) {
                // Looks up the count of the reported words instead of comparing words: if two
                // wrong answers were both given three times, either may be named.
                EXPECT_EQ(wrong[row.key][row.mistakenFor], most) << row.key;
            }
        }
    }
}

// A small store whose figures are written out: the same kind answered on two days.
TEST_F(ReportTest, DaysAndKindsOfASmallStore) {
    auto answer = [&](int daysBack, const char* key, bool right, const char* means) {
        AnswerRecord r;
        r.program = "Stupelka";
        r.atMs = test::LocalNoon(now_, daysBack);
        r.sessionId = "x";
        r.answer.taskKey = key;
        r.answer.taskWords = key;
        r.answer.right = right;
        r.answer.answerWords = means;
        return r;
    };
    // Two days ago: three wrong thirds and one right fifth, so 1 of 4. Today: one right of each,
    // so 2 of 2. By kind that makes the third 1 of 4, or 25 %, and the fifth 2 of 2, so the third
    // comes first.
    ASSERT_TRUE(test::WriteStore(
        path_,
        {answer(2, "терцию вверх", false, "кварту вверх"),
         answer(2, "терцию вверх", false, "секунду вверх"),
         answer(2, "терцию вверх", false, "кварту вверх"), answer(2, "квинту вниз", true, ""),
         answer(0, "терцию вверх", true, ""), answer(0, "квинту вниз", true, "")}));
    const Report report = LoadReport(path_, {}, {"Stupelka", Period::Week, "", now_});
    // The day between the two has no answers and gets no row.
    ASSERT_EQ(report.days.size(), 2u);
    EXPECT_EQ(report.days[0].answers, 4);
    EXPECT_EQ(report.days[0].right, 1);
    EXPECT_EQ(report.days[1].answers, 2);
    EXPECT_EQ(report.days[1].right, 2);
    ASSERT_EQ(report.kinds.size(), 2u);
    EXPECT_EQ(report.kinds[0].key, "терцию вверх");
    EXPECT_EQ(report.kinds[0].answers, 4);
    EXPECT_EQ(report.kinds[0].right, 1);
    EXPECT_EQ(report.kinds[0].mistakenFor, "кварту вверх");
    // The count belongs to the most frequent wrong answer, given twice, and not to all three
    // mistakes.
    EXPECT_EQ(report.kinds[0].mistakenCount, 2);
    EXPECT_EQ(report.kinds[1].mistakenCount, 0);
    EXPECT_EQ(LoadReport(path_, {}, {"Stupelka", Period::Today, "", now_}).answers, 2);
}

// Answers not in the file (waiting for it, or never to be written) are counted beside it;
// a file that cannot be read is said, and those answers still shown.
TEST_F(ReportTest, AnswersBesideTheFileAndAFileThatCannotBeRead) {
    const std::vector<AnswerRecord> inFile = test::MadeUpAnswers(50, 1, now_);
    ASSERT_TRUE(test::WriteStore(path_, inFile));
    std::vector<AnswerRecord> waiting = test::MadeUpAnswers(8, 1, now_);
    // The generated answers need not all be Triadora's; renamed, all eight must be counted.
    for (AnswerRecord& r : waiting) r.program = "Triadora";
    int inFileTriadora = 0;
    // The comparison adds 1 when it holds and 0 when not.
    for (const AnswerRecord& r : inFile) inFileTriadora += r.program == "Triadora";
    EXPECT_EQ(LoadReport(path_, waiting, {"Triadora", Period::All, "", now_}).answers,
              inFileTriadora + 8);

    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // LoadReport opens it.
    std::ofstream(path_, std::ios::trunc) << "not a database at all, not at all";
    const Report report = LoadReport(path_, waiting, {"Triadora", Period::All, "", now_});
    EXPECT_NE(report.error.find("не читается"), std::string::npos) << report.error;
    EXPECT_EQ(report.answers, 8);
}

TEST_F(ReportTest, CsvHasAHeaderAndOneLinePerAnswer) {
    std::vector<AnswerRecord> answers = test::MadeUpAnswers(40, 3, now_);
    // Set by hand so that the row with the awkward field is sure to be among those exported.
    answers[0].program = "Triadora";
    answers[0].answer.answer = "До4, \"Ми4\"";  // a comma and quotes in a field
    ASSERT_TRUE(test::WriteStore(path_, answers));
    const std::string csv = folder_.Path() + "/out.csv";
    ASSERT_EQ(ExportCsv(path_, {}, {"Triadora", Period::All, "", now_}, csv), "");
    std::ifstream in(csv, std::ios::binary);
    std::vector<std::string> lines;
    // Reading by lines matches one line to one answer just as long as no field holds a line break.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    int triadora = 0;
    for (const AnswerRecord& r : answers) triadora += r.program == "Triadora";
    ASSERT_EQ(static_cast<int>(lines.size()), triadora + 1);
    // rfind with position 0 looks at the start of the line alone. More columns may follow those
    // named here.
    EXPECT_EQ(lines[0].rfind("программа,время,проверить,на,высший пилотаж,задание,", 0), 0u);
    bool quoted = false;
    // The field До4, "Ми4" has to be enclosed in quotes because of its comma, and each quote
    // inside it doubled. The commas at both ends of the searched text show that it is one whole
    // field.
    for (const std::string& line : lines)
        quoted |= line.find(",\"До4, \"\"Ми4\"\"\",") != std::string::npos;
    EXPECT_TRUE(quoted);
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("Triadora,", 0), 0u) << lines[i];
    // The folder does not exist, so the file cannot be made, and the failure must come back as a
    // text that is not empty.
    EXPECT_NE(ExportCsv(path_, {}, {"Triadora", Period::All, "", now_},
                        folder_.Path() + "/no/such/dir.csv"),
              "");
}

}  // namespace
}  // namespace training
