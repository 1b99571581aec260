// SPDX-License-Identifier: GPL-3.0-or-later
// What keeping the answers costs where the student would feel it, printed one tab-separated
// ROW line per figure:
//   - the window's thread recording one answer (the session's Take, the memo aside): median
//     and worst over 1,000 answers a few milliseconds apart, the store writing meanwhile;
//   - "Успехи" opened and first painted over a store of 100,000 answers (a year of daily
//     practice): the first window of the process, and the median of the next ones.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "AnswerStore.h"
#include "GeneratedStore.h"
#include "ProgressWindow.h"
#include "TrainingSession.h"

namespace {

class NoMemo : public training::TaskMemo {
  public:
    void Clear() override {}
    void AppendLine(const std::string&) override {}
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    NoMemo memo;

    {
        training::AnswerStore store({dir.filePath("record.sqlite").toStdString(), "Stupelka"});
        training::TrainingSession session("Stupelka", training::MemoStyle::LatestOnly, memo);
        session.KeepAnswersIn(&store);
        training::JudgedAnswer answer;
        answer.taskKey = "interval 2 3 up";
        answer.taskWords = "малую терцию вверх";
        answer.taskText = "Указать от данного звука малую терцию вверх";
        answer.givenNote = "До4";
        answer.answer = "Ми♭4";
        std::vector<double> us;
        for (int i = 0; i < 1000; ++i) {
            answer.right = i % 4 != 0;
            session.TaskShown();
            const auto start = std::chrono::steady_clock::now();
            session.Take(answer, {1, 0, -1});
            us.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        while (store.Written() < 1000) store.WaitIdle(std::chrono::seconds(1));
        const auto worst = std::max_element(us.begin(), us.end());
        std::vector<double> sorted = us;
        std::sort(sorted.begin(), sorted.end());
        std::printf(
            "ROW\trecording one answer on the window's thread (1,000 answers)\tmedian %.1f us, "
            "99th %.1f us, worst %.1f us (answer %d)\tmedian < 1 ms\n",
            Median(us), sorted[989], *worst, static_cast<int>(worst - us.begin()) + 1);
    }

    const std::string big = dir.filePath("year.sqlite").toStdString();
    if (!training::test::WriteStore(big, training::test::MadeUpAnswers(100000, 365, Now())))
        return 1;
    training::AnswerStore store({big, "Triadora"});
    store.WaitIdle(std::chrono::seconds(60));
    training::TrainingSession session("Triadora", training::MemoStyle::History, memo);
    session.KeepAnswersIn(&store);
    // As it opens (the last 7 days), and switched to all time, every answer read.
    for (const bool allTime : {false, true}) {
        std::vector<double> ms;
        for (int i = 0; i < 8; ++i) {
            QElapsedTimer timer;
            timer.start();
            auto* window = new training::ProgressWindow(session);
            if (allTime) window->periodChoice->setCurrentIndex(4);
            window->show();
            window->grab();  // painted once, as the student first sees it
            ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            delete window;
        }
        const double first = ms.front();
        ms.erase(ms.begin());
        std::printf(
            "ROW\t\"Успехи\" opened and painted, 100,000 answers stored%s\tfirst %.0f ms, then "
            "median %.0f ms\t< 150 ms\n",
            allTime ? ", all time shown" : "", first, Median(ms));
    }
    return 0;
}
