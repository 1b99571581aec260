// SPDX-License-Identifier: GPL-3.0-or-later
// "Успехи" over a generated store: the chart's steps and points and the table's rows against
// a count made here from the answers themselves, per period; the CSV it saves.
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <chrono>
#include <map>

#include "AnswerStore.h"
#include "GeneratedStore.h"
#include "ProgressWindow.h"
#include "TestEnvironment.h"
#include "TrainingSession.h"

using namespace std::chrono_literals;

namespace {

// Fills a temporary store with made-up answers, opens the window on it and compares both chart
// lines, the table, the summary and the CSV with counts taken straight from the vector that was
// written. The store comes up first, then the session that is handed its address, then the window
// that reads through the session. NoMemo fills the memo place the session demands and drops what
// it is given. The one test runs once per row of its data function, which pairs an index in the
// period box with a reach in days.
class NoMemo : public training::TaskMemo {
  public:
    void Clear() override {}
    void AppendLine(const std::string&) override {}
};

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

class ProgressWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void chartAndTableAsCountedFromTheAnswers_data() {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("days");  // how far back the period reaches, in days
        QTest::newRow("today") << 1 << 1;
        QTest::newRow("7 days") << 2 << 7;
        QTest::newRow("30 days") << 3 << 30;
        // 10000 days, some 27 years, stands for no limit at all.
        QTest::newRow("all time") << 4 << 10000;
    }

    void chartAndTableAsCountedFromTheAnswers() {
        QFETCH(int, period);
        QFETCH(int, days);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("answers.sqlite")).toStdString();
        const std::int64_t now = Now();
        const auto answers = training::test::MadeUpAnswers(4000, 60, now);
        QVERIFY(training::test::WriteStore(path, answers));

        // By hand: answers and right ones per local day and per kind, Triadora's only.
        const QDate today = QDate::currentDate();
        std::map<QDate, std::pair<int, int>> perDay;
        std::map<std::string, int> perKind;
        for (const auto& r : answers) {
            const QDate day = QDateTime::fromMSecsSinceEpoch(r.atMs).date();
            // daysTo is 0 for today, so a reach of 1 keeps today alone and 7 keeps today and the
            // six days before it. Calendar days are counted here, not spans of 24 hours.
            if (r.program != "Triadora" || day.daysTo(today) >= days) continue;
            // A day enters the map with its first answer, so the map's size is the number of days
            // with answers, not the length of the period.
            ++perDay[day].first;
            perDay[day].second += r.answer.right ? 1 : 0;
            ++perKind[r.answer.taskKey];
        }

        NoMemo memo;
        training::AnswerStore store({path, "Triadora"});
        QVERIFY(store.WaitIdle(60s));
        training::TrainingSession session("Triadora", training::MemoStyle::History, memo);
        session.KeepAnswersIn(&store);
        training::ProgressWindow window(session);
        // The chart and table are read right after this call without returning to the event loop,
        // so they must be redrawn by the time it returns.
        window.periodChoice->setCurrentIndex(period);
        QCOMPARE(window.windowTitle(), QStringLiteral("Успехи — Triadora"));

        // The answers' steps, as seen at the middle of each day: its count, or nothing on a
        // day between two with answers.
        const QList<QPointF> steps = window.answersLine->points();
        // Finds the level stretch of the line that covers x. Two points with equal x are a
        // vertical edge and are skipped by the strict comparison. The answers -1 and -2 can equal
        // no count, so either one fails the check below.
        auto heightAt = [&steps](qreal x) -> qreal {
            for (int k = 0; k + 1 < steps.size(); ++k)
                if (steps[k].x() < steps[k + 1].x() && steps[k].x() <= x && x <= steps[k + 1].x()) {
                    if (steps[k].y() != steps[k + 1].y()) return -1;  // a slope, not a step
                    return steps[k].y();
                }
            return -2;  // outside the chart
        };
        // The share line has a point just for days with answers, while the steps also cover the
        // empty days between them.
        QCOMPARE(window.shareLine->count(), int(perDay.size()));
        int i = 0;
        // Walks the calendar and not the map, so that a day without answers is visited too and
        // must show height 0. The period has to hold at least one answer for begin() and rbegin()
        // to be read.
        for (QDate day = perDay.begin()->first; day <= perDay.rbegin()->first;
             day = day.addDays(1)) {
            const auto start = static_cast<qreal>(day.startOfDay().toMSecsSinceEpoch());
            // The end is the start of the next day and not 24 hours later, as a day on which the
            // clocks change is shorter or longer.
            const auto end = static_cast<qreal>(day.addDays(1).startOfDay().toMSecsSinceEpoch());
            const auto counts = perDay.count(day) != 0 ? perDay[day] : std::pair<int, int>{0, 0};
            QCOMPARE(heightAt((start + end) / 2), qreal(counts.first));
            if (counts.first == 0) continue;
            // i moves on for days with answers alone, keeping it in step with the share line's
            // points.
            const QPointF share = window.shareLine->at(i++);
            QVERIFY(share.x() > start && share.x() < end);
            // The share is in percent, compared to a thousandth: 3 right of 4 give 75, so 75000 on
            // both sides, and 1 of 3 gives 33333.
            QCOMPARE(qRound(share.y() * 1000), qRound(100000.0 * counts.second / counts.first));
        }

        QCOMPARE(window.kindsTable->topLevelItemCount(), int(perKind.size()));
        int total = 0;
        for (int row = 0; row < window.kindsTable->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = window.kindsTable->topLevelItem(row);
            const std::string key =
                item->text(0).mid(QStringLiteral("задание ").size()).toStdString();
            // A key the hand count does not know yields 0 here, so a row for it with any other
            // count fails.
            QCOMPARE(item->text(1).toInt(), perKind[key]);
            total += perKind[key];
        }
        // The comma belongs to the check: with 12 answers, a text that says 123 must not pass.
        QVERIFY(window.summary->text().startsWith(QStringLiteral("Ответов: %1,").arg(total)));

        const QString csv = dir.filePath(QStringLiteral("out.csv"));
        // SaveCsv returns the error in words; an empty text means the file was written.
        QCOMPARE(window.SaveCsv(csv), QString());
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One line break per answer and one for the header, which also means that the last line
        // ends in a break and no field contains one.
        QCOMPARE(file.readAll().count('\n'), total + 1);
    }
};

SUITE_QTEST_MAIN(ProgressWindowTest)
#include "ProgressWindowTest.moc"
