// SPDX-License-Identifier: GPL-3.0-or-later
// Triadora with a real store in a folder of each test's own: each "Готово" is in the file as
// answered, with the window's choices, and "Успехи" shows it.
#include <sqlite3.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <chrono>
#include <memory>

#include "AnswerStore.h"
#include "ChordAnswer.h"
#include "ProgressWindow.h"
#include "StorePaths.h"
#include "TestEnvironment.h"
#include "WindowDriver.h"

using namespace std::chrono_literals;
using triadora::test::Given;
using triadora::test::WindowDriver;

namespace {

// Checks the path of an answer from the window through AnswerStore into the SQLite file, and back
// out in the progress window. init builds a fresh folder, store and window for each test, and
// cleanup takes them down in reverse, since the window holds a plain pointer to the store. The
// test answers one task wrongly and then rightly, and reads the file over a connection of its own
// with Rows, which returns each column as text. A query that cannot be prepared gives an empty
// list, so the row count check catches it.
QList<QStringList> Rows(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    QList<QStringList> out;
    while (sqlite3_step(s) == SQLITE_ROW) {
        out.append(QStringList());
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            // SQL NULL comes back as a null pointer and is written out as "NULL", which keeps it
            // apart from an empty string: the right answer's message must be empty, not NULL. The
            // text is copied at once because SQLite's pointer does not outlive the next step.
            const auto* t = sqlite3_column_text(s, c);
            out.back() << (t != nullptr ? QString::fromUtf8(reinterpret_cast<const char*>(t))
                                        : QStringLiteral("NULL"));
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

class ProgressRecordingTest : public QObject, private WindowDriver {
    Q_OBJECT

  private slots:
    void init() {
        data_ = std::make_unique<QTemporaryDir>();
        QVERIFY(data_->isValid());
        // Set before DefaultStorePath() is asked, so that the path falls in this test's folder.
        qputenv("XDG_DATA_HOME", data_->path().toUtf8());
        path_ = training::DefaultStorePath();
        store_ = std::make_unique<training::AnswerStore>(
            training::AnswerStore::Options{path_, "Triadora", 200, 20ms, 0});
        Start();
        Open(20270103u);
        Window().KeepAnswersIn(store_.get());
    }

    void cleanup() {
        // The window goes first, while the store it was given still exists; the store then lets go
        // of its file before the folder is deleted.
        End();
        store_.reset();
        data_.reset();
        qunsetenv("XDG_DATA_HOME");
    }

    // A wrong chord and then the right one, on the treble staff with "высший пилотаж".
    void eachGotovoIsKeptWithTheWindowsChoices() {
        Choose(Window().targetChoice, 1);
        ChooseHighLevel(true);
        const auto& task = Window().task;
        // The key, the given note and the sentence are copied now: task is a reference into the
        // window, and the right answer below replaces what it refers to. The final 1 is the target
        // index chosen above.
        const std::string key = triadora::TaskKey(task.ChordKind, task.GivenChordTone(), 1);
        const QString given = Q(notation::SpelledName(Given(Window())));
        const QString sentence = Q(task.TaskText);
        // The given note alone: not the chord, or not where the given note must stand.
        QTest::mouseClick(Window().checkButton, Qt::LeftButton);
        const QStringList memo = triadora::test::MemoLines(Window());
        // A wrong answer adds its message and then the same task again, so the message is the last
        // line but one. It is compared with the stored one below.
        const QString message = memo[memo.size() - 2];
        QCOMPARE(memo.last(), sentence);
        AnswerRight(Window().trebleStaff);
        // Spelled out before the click, because a right answer moves the window on to the next
        // task and its chord is gone.
        const QString answer = [&] {
            QStringList notes;
            for (int i = 0; i < task.Chord.Count(); ++i)
                notes << Q(notation::SpelledName(task.Chord.NoteAt(i)));
            return notes.join(' ');
        }();
        QTest::mouseClick(Window().checkButton, Qt::LeftButton);

        // The store writes apart from the clicks, so the test waits for both answers. The number
        // of rounds is limited: a store that does not write ends in a failed row count, not in a
        // hang.
        for (int i = 0; i < 6000 && store_->Written() < 2; ++i) store_->WaitIdle(10ms);
        // Thinking time differs from run to run, so the query asks just whether it is not
        // negative, which reads as "1". Ordering by id puts the wrong answer first.
        const auto rows = Rows(path_,
                               "SELECT program, session, check_index, target_index, high_level,"
                               " task_key, given_note, is_right, message, answer, think_ms >= 0"
                               " FROM answers ORDER BY id");
        QCOMPARE(rows.size(), 2);
        const QString session = Q(Window().session->Id());
        // With the given note alone in the chord, the stored answer equals the given note, hence
        // given twice in this row.
        QCOMPARE(rows[0], (QStringList{"Triadora", session, "0", "1", "1", Q(key), given, "0",
                                       message, given, "1"}));
        QCOMPARE(rows[1], (QStringList{"Triadora", session, "0", "1", "1", Q(key), given, "1", "",
                                       answer, "1"}));

        Window().progressButton->click();
        training::ProgressWindow* progress = Window().Progress();
        QVERIFY(progress != nullptr && progress->isVisible());
        QCOMPARE(progress->windowTitle(), QStringLiteral("Успехи — Triadora"));
        progress->periodChoice->setCurrentIndex(0);
        // One right answer of two makes 50 %.
        QCOMPARE(progress->summary->text(), QStringLiteral("Ответов: 2, верно: 50 %"));
        // Both answers belong to one task key, so they share a single line. Its beginning depends
        // on the chord drawn, so just the ending that names the staff is compared.
        QCOMPARE(progress->kindsTable->topLevelItemCount(), 1);
        QVERIFY(progress->kindsTable->topLevelItem(0)->text(0).endsWith(
            QStringLiteral(", на скрипичном стане")));
    }

  private:
    std::unique_ptr<QTemporaryDir> data_;
    std::string path_;
    std::unique_ptr<training::AnswerStore> store_;
};

SUITE_QTEST_MAIN(ProgressRecordingTest)
#include "ProgressRecordingTest.moc"
