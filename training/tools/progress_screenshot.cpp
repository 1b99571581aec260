// SPDX-License-Identifier: GPL-3.0-or-later
// Grabs "Успехи" over a month of made-up Stupelka practice, at the scale QT_SCALE_FACTOR sets:
//   QT_SCALE_FACTOR=2 progress_screenshot [--damaged] <file.png>
// With --damaged the store was a damaged file when the trainer started.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

#include "AnswerStore.h"
#include "GeneratedStore.h"
#include "ProgressWindow.h"
#include "TrainingSession.h"

namespace {

// Stands in where a training session requires a task memo: both overrides discard what they get,
// so nothing of the session is kept through it.
class NoMemo : public training::TaskMemo {
  public:
    void Clear() override {}
    void AppendLine(const std::string&) override {}
};

// A student whose thirds and sixths improve over the month while fourths stay hard.
std::vector<training::AnswerRecord> Month(std::int64_t now) {
    struct Kind {
        const char* key;
        const char* words;
        // Chance of a right answer on the oldest day; lastShare is the chance today, and days
        // between are interpolated linearly.
        double firstShare;
        double lastShare;
        const char* mistakenFor[2];
    };
    const Kind kinds[] = {
        {"steps 2 up", "терцию вверх", 0.55, 0.95, {"кварту вверх", "секунду вверх"}},
        {"steps 3 down", "кварту вниз", 0.40, 0.60, {"квинту вниз", "терцию вниз"}},
        {"steps 5 up", "сексту вверх", 0.50, 0.90, {"септиму вверх", "квинту вверх"}},
        {"steps 4 down", "квинту вниз", 0.70, 0.85, {"кварту вниз", "сексту вниз"}},
        {"steps 6 up", "септиму вверх", 0.45, 0.75, {"октаву вверх", "сексту вверх"}},
        {"steps 1 down", "секунду вниз", 0.85, 0.97, {"терцию вниз", "приму"}},
    };
    // The fixed seed repeats the same draws on every run, so pictures can be compared. Adding,
    // removing or reordering a draw below changes every record after it.
    std::mt19937 random(27);
    std::vector<training::AnswerRecord> out;
    for (int back = 29; back >= 0; --back) {
        // Skips 28, 22, 16, 13, 10 and 4 days back, which leaves 24 days of practice. Day 0 must
        // stay in, since the damaged run takes its answers from "today".
        if (back % 6 == 4 || back == 13) continue;  // days off
        const int answers = 25 + static_cast<int>(random() % 40);
        // Runs from 0.0 at 29 days back to 1.0 today; the thirds thus go from a share of 0.55 to
        // 0.95.
        const double progress = 1.0 - back / 29.0;
        for (int i = 0; i < answers; ++i) {
            // The 6 must match the number of rows in kinds: a larger one would read past the
            // array, a smaller one would leave rows unused.
            const Kind& k = kinds[random() % 6];
            training::AnswerRecord r;
            r.program = "Stupelka";
            r.atMs = training::test::LocalNoon(now, back, i);
            r.sessionId = back == 0 ? "today" : "day" + std::to_string(back);
            r.answer.taskKey = k.key;
            r.answer.taskWords = k.words;
            const double share = k.firstShare + (k.lastShare - k.firstShare) * progress;
            r.answer.right = std::uniform_real_distribution<>(0, 1)(random) < share;
            // The first listed mistake is picked about two times in three, so each kind has a
            // dominant confusion. A right answer leaves answerWords as constructed.
            if (!r.answer.right) r.answer.answerWords = k.mistakenFor[random() % 3 == 0 ? 1 : 0];
            out.push_back(r);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this while QApplication is constructed, so it has to come first; no display is then
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool damaged = argc == 3 && QByteArray(argv[1]) == "--damaged";
    if (argc != 2 && !damaged) {
        std::fprintf(stderr, "usage: %s [--damaged] <file.png>\n", argv[0]);
        return 2;
    }
    // Declared before the store, so the folder is deleted only after the window, session and store
    // are destroyed.
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("answers.sqlite")).toStdString();
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // Either branch finishes the file before the store is constructed on it; the temporary stream
    // closes at the end of its statement.
    if (damaged)
        std::ofstream(path) << "не база";
    else if (!training::test::WriteStore(path, Month(now)))
        return 1;
    NoMemo memo;
    training::AnswerStore store({path, "Stupelka"});
    training::TrainingSession session("Stupelka", training::MemoStyle::LatestOnly, memo);
    session.KeepAnswersIn(&store);
    if (damaged) {
        // The history never reached the file here, so only today's answers are fed through the
        // live session.
        for (const auto& r : Month(now))
            if (r.sessionId == "today") session.Take(r.answer, {});
    }
    store.WaitIdle(std::chrono::seconds(30));
    training::ProgressWindow window(session);
    window.periodChoice->setCurrentIndex(damaged ? 0 : 3);
    window.show();
    QApplication::processEvents();
    // The pixmap is in device pixels and the window size in logical ones: at scale 2, an 800x600
    // window gives 1600x1200.
    const QPixmap shot = window.grab();
    // The file name is the last argument with or without the flag.
    const QString file = QString::fromLocal8Bit(argv[argc - 1]);
    std::printf("%s: %dx%d pixels for a %dx%d window\n", qPrintable(file), shot.width(),
                shot.height(), window.width(), window.height());
    return shot.save(file) ? 0 : 1;
}
