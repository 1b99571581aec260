// SPDX-License-Identifier: GPL-3.0-or-later
// Stupelka with a real store in a folder of each test's own: the answers given with the
// mouse are in the file as given, "Успехи" shows them, and a bad file is said there while
// the trainer goes on as before.
#include <sqlite3.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <chrono>
#include <fstream>
#include <memory>

#include "AnswerStore.h"
#include "IntervalTrainerWindow.h"
#include "ProgressWindow.h"
#include "StaffPicture.h"
#include "StorePaths.h"
#include "StoreSchema.h"
#include "TestEnvironment.h"

using stupelka::IntervalTrainerWindow;
using namespace std::chrono_literals;

namespace {

// Drives the trainer window and its progress window over an answer store on disk, then reads the
// file back through a separate read-only SQLite connection. Each test gets a new folder from init;
// Open makes the store once and a new window at each call, Click answers with the mouse, and
// Written waits until the store has counted the answers. Row returns one result row as text, with
// SQL NULL as the word NULL, and an empty list if there is no such row.
QStringList Row(const std::string& path, const QString& sql, int row) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr);
    QStringList out;
    // If the prepare failed, s is null and sqlite3_step returns SQLITE_MISUSE, so the loop ends at
    // once and the empty list fails the caller's comparison.
    for (int i = 0; sqlite3_step(s) == SQLITE_ROW; ++i) {
        if (i != row) continue;
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            const auto* t = sqlite3_column_text(s, c);
            out << (t != nullptr ? QString::fromUtf8(reinterpret_cast<const char*>(t))
                                 : QStringLiteral("NULL"));
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

}  // namespace

class ProgressRecordingTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        data_ = std::make_unique<QTemporaryDir>();
        QVERIFY(data_->isValid());
        // Must come before DefaultStorePath, so that the path falls in this test's folder; the
        // check below confirms it did.
        qputenv("XDG_DATA_HOME", data_->path().toUtf8());
        path_ = training::DefaultStorePath();
        QVERIFY(path_.starts_with(data_->path().toStdString()));
    }

    void cleanup() {
        // The window was given a raw pointer to the store, so it goes first; the store goes before
        // the folder that holds its file.
        form_.reset();
        store_.reset();
        data_.reset();
        qunsetenv("XDG_DATA_HOME");
    }

    void answersGivenInTheWindowAreKeptAndReadBack() {
        Open();
        const auto& task = form_->task;
        const int target = task.TargetNote.Diatonic();
        Click(target + 1);  // one step off: wrong in the step-size check
        // Note, words, message and key are copied out here because task refers to the window's own
        // object, which later clicks may change.
        const QString marked = QString::fromStdString(notation::SpelledName(form_->cursorNote));
        const QString words = QString::fromStdString(task.TaskWords);
        const QString message = form_->taskMemo->toPlainText().split('\n').first();
        QVERIFY(message.startsWith(QStringLiteral("Ошибка. Вы указали ")));
        const std::string key = task.TaskKey;
        const std::string given = notation::SpelledName(task.GivenNote);
        Click(target);
        // Row opens its own connection, so both answers must have been written before it reads.
        QVERIFY(Written(2));

        // The thinking time differs from run to run, so the query asks only whether it is zero or
        // more, which SQLite gives as 1. Ordering by id makes row 0 the wrong answer and row 1 the
        // right one.
        const QString columns = QStringLiteral(
            "SELECT program, session, check_index, target_index, high_level, task_key, given_note,"
            " is_right, message, answer, think_ms >= 0 FROM answers ORDER BY id");
        const QString session = QString::fromStdString(form_->session.Id());
        QCOMPARE(Row(path_, columns, 0),
                 (QStringList{"Stupelka", session, "0", "0", "NULL", QString::fromStdString(key),
                              QString::fromStdString(given), "0", message, marked, "1"}));
        // Columns 7 and 8 are is_right and message: a right answer is stored with an empty
        // message.
        QCOMPARE(Row(path_, columns, 1).mid(7, 2), (QStringList{"1", ""}));
        QVERIFY(QString::fromStdString(key).startsWith("steps "));

        form_->progressButton->click();
        training::ProgressWindow* progress = form_->Progress();
        QVERIFY(progress != nullptr && progress->isVisible());
        progress->periodChoice->setCurrentIndex(0);  // этот сеанс
        // One right answer of two gives 50 %. Both answered the same task, so the table has a
        // single row, with a count of 2.
        QCOMPARE(progress->summary->text(), QStringLiteral("Ответов: 2, верно: 50 %"));
        QCOMPARE(progress->kindsTable->topLevelItemCount(), 1);
        const QTreeWidgetItem* row = progress->kindsTable->topLevelItem(0);
        QCOMPARE(row->text(0), words);
        QCOMPARE(row->text(1), QStringLiteral("2"));
        QVERIFY(!row->text(3).isEmpty());
        QVERIFY(progress->storeNote->isHidden());
    }

    // "работа над ошибками" is the student's choice, kept between sessions.
    void practisingMistakesIsKept() {
        Open();
        QVERIFY(!form_->session.practiseMistakes);
        form_->progressButton->click();
        form_->Progress()->practiseBox->click();
        QVERIFY(form_->session.practiseMistakes);
        // Only the window goes: store_ stays, so the next Open hands the same store to a new
        // window.
        form_.reset();
        Open();
        QVERIFY(form_->session.practiseMistakes);
    }

    void aBadFileIsSaidInTheProgressWindowAndTrainingGoesOn_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("movedAside");
        QTest::newRow("not SQLite")
            << QByteArray("это не база, а просто текст\n") << "повреждён" << true;
        // Empty contents are the sign for the test to build a real database with a higher schema
        // version instead of writing bytes.
        QTest::newRow("newer schema") << QByteArray() << "более новой версией" << false;
    }

    void aBadFileIsSaidInTheProgressWindowAndTrainingGoesOn() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, said);
        QFETCH(bool, movedAside);
        // The store has not been opened yet, so its folder may not exist; section drops the file
        // name from the path.
        QDir().mkpath(QString::fromStdString(path_).section('/', 0, -2));
        if (contents.isEmpty()) {
            sqlite3* db = nullptr;
            sqlite3_open(path_.c_str(), &db);
            const std::string sql = "CREATE TABLE t(x); PRAGMA user_version=" +
                                    std::to_string(training::SchemaVersion + 5);
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
            sqlite3_close(db);
        } else {
            std::ofstream(path_, std::ios::binary) << contents.toStdString();
        }
        Open();
        Click(form_->task.TargetNote.Diatonic() + 1);
        QVERIFY(form_->taskMemo->toPlainText().startsWith(QStringLiteral("Ошибка. Вы указали ")));
        Click(form_->task.TargetNote.Diatonic());
        // The store must have finished opening, well or badly, and be idle before the progress
        // window is asked what it says.
        QTRY_VERIFY_WITH_TIMEOUT(
            store_->Status().state != training::StoreState::Opening && store_->WaitIdle(10ms),
            60000);
        form_->progressButton->click();
        training::ProgressWindow* progress = form_->Progress();
        progress->periodChoice->setCurrentIndex(0);
        QVERIFY(progress->storeNote->isVisible());
        QVERIFY2(progress->storeNote->text().contains(said),
                 qPrintable(progress->storeNote->text()));
        // The session's answers are there whatever became of the file.
        QCOMPARE(progress->summary->text(), QStringLiteral("Ответов: 2, верно: 50 %"));
        const QStringList names = QDir(QString::fromStdString(path_).section('/', 0, -2))
                                      .entryList({QStringLiteral("*-damaged-*")}, QDir::Files);
        // Only names ending in .sqlite count. The text file must have been set aside under such a
        // name, while the database with the newer schema must leave none.
        QCOMPARE(!names.filter(QRegularExpression("\\.sqlite$")).isEmpty(), movedAside);
    }

  private:
    void Open() {
        // Made once per test, so a second Open reuses the store. The window's seed is fixed, so
        // its random draws start alike each time.
        if (!store_)
            store_ = std::make_unique<training::AnswerStore>(
                training::AnswerStore::Options{path_, "Stupelka", 200, 20ms, 0});
        form_ = std::make_unique<IntervalTrainerWindow>(20270103u);
        form_->KeepAnswersIn(store_.get());
        form_->show();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }

    // A click on the bass staff at the row of diatonic index d.
    void Click(int d) {
        // Rows are 7 pixels apart and a higher index lies higher up: d = 32 gives y = 70, d = 30
        // gives y = 84.
        const QPoint at(140, 70 + 7 * (33 - 1 - d));
        QTest::mouseMove(form_->bassStaff, at);
        QTest::mouseClick(form_->bassStaff, Qt::LeftButton, {}, at);
    }

    bool Written(std::int64_t n) {
        // At most 6000 waits of 10 ms, about a minute. The count must then match exactly, so an
        // extra answer fails too.
        for (int i = 0; i < 6000 && store_->Written() < n; ++i) store_->WaitIdle(10ms);
        return store_->Written() == n;
    }

    // Members are destroyed in reverse order, which also takes the window before the store and the
    // store before the folder.
    std::unique_ptr<QTemporaryDir> data_;
    std::string path_;
    std::unique_ptr<training::AnswerStore> store_;
    std::unique_ptr<IntervalTrainerWindow> form_;
};

SUITE_QTEST_MAIN(ProgressRecordingTest)
#include "ProgressRecordingTest.moc"
