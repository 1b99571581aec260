// SPDX-License-Identifier: GPL-3.0-or-later
// The store on a real SQLite file in a folder of each test's own: what a row keeps, the
// migrations from the first schema on, each kind of bad file, a writer killed mid-write,
// and two processes writing at once. One file, as they share the fixture, the child
// program's driver and the readers of the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AnswerStore.h"
#include "StorePaths.h"
#include "StoreSchema.h"
#include "TestFolder.h"

namespace training {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs AnswerStore against real files and then looks at them from outside, through an SQLite
// connection of the tests' own or byte by byte. Record returns before the answer is in the file,
// so the tests poll Written or Status with Eventually before they look. Child runs a second
// process at the same file, to hold its lock, to be killed or to write alongside. The values
// Answer fills in are repeated in the expected rows, so a change to one needs a change to the
// other.
AnswerRecord Answer(const std::string& key, bool right, std::int64_t atMs = 1'700'000'000'000) {
    AnswerRecord r;
    r.program = "Triadora";
    r.atMs = atMs;
    r.sessionId = "s1";
    r.choices = {2, 1, 1};
    r.answer.taskKey = key;
    r.answer.taskWords = "мажорный секстаккорд";
    r.answer.taskText = "укажите мажорный секстаккорд";
    r.answer.givenNote = "Ми♭4";
    r.answer.right = right;
    r.answer.message = right ? "" : "Ошибка. Вы указали что-то не то.";
    r.answer.answer = "Ми♭4 Соль4 До5";
    r.answer.answerWords = right ? "" : "минорный секстаккорд";
    r.thinkMs = 4321;
    return r;
}

// Opens the file as another program would and runs one query, returning its rows.
std::vector<std::vector<std::string>> Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::vector<std::string>> rows;
    // Read-only, so that a missing file is not created and looking at the store cannot change it.
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int n, char** values, char**) {
            // SQLite calls back once per row through a plain C function pointer, so the lambda can
            // capture nothing and gets the table through the void pointer. A NULL column becomes
            // the text "NULL", which keeps it apart from an empty one.
            auto& table = *static_cast<std::vector<std::vector<std::string>>*>(out);
            table.emplace_back();
            for (int i = 0; i < n; ++i)
                table.back().push_back(values[i] != nullptr ? values[i] : "NULL");
            // Any other value would make SQLite stop after this row.
            return 0;
        },
        &rows, nullptr);
    sqlite3_close(db);
    return rows;
}

// The first column of the first row. No row at all gives an empty text, just as an empty value
// does.
std::string Scalar(const std::string& path, const std::string& sql) {
    const auto rows = Query(path, sql);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

// Byte for byte, for comparing a file before and after; a file that cannot be opened gives an
// empty text.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    for (char c; in.get(c);) bytes += c;
    return bytes;
}

std::vector<std::string> DamagedCopies(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        // SQLite's companion files, -wal and -shm, may carry the same name and are left out, so
        // that each store moved aside counts once. The results are full paths.
        if (name.find("-damaged-") != std::string::npos && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos)
            names.push_back(entry.path());
    }
    return names;
}

// A child program of the tests, its standard input and output on pipes.
class Child {
  public:
    explicit Child(std::vector<std::string> args) {
        int in[2];
        int out[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        // From here both processes hold all four pipe ends, and each must close those that belong
        // to the other.
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // If the child kept this writing end, its own input would never come to an end and
            // hold-lock would wait for ever.
            close(in[1]);
            close(out[0]);
            // execv wants pointers to writable text with a null at the end. They point into
            // program and args, which live until the call replaces the process.
            std::vector<char*> argv;
            std::string program = STORE_CHILD;
            argv.push_back(program.data());
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached when execv failed. _exit leaves at once, without the test program's exit
            // handlers and buffered output, which the fork copied. Wait then reports 127.
            _exit(127);
        }
        close(in[0]);
        // With this copy still open, Line would never see the end of the output after the child
        // has died.
        close(out[1]);
        stdin_ = in[1];
        stdout_ = fdopen(out[0], "r");
    }
    // Leaves no process behind when a test ends early. After a Wait in the test pid_ is -1, and
    // neither the signal nor the second wait is tried.
    ~Child() {
        CloseInput();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (stdout_ != nullptr) fclose(stdout_);
    }
    // The next line it prints; empty once it has ended.
    std::string Line() {
        // Blocks until the child has printed a line or ended. One call takes at most 255
        // characters, so a longer line would come in pieces.
        char buffer[256];
        if (fgets(buffer, sizeof buffer, stdout_) == nullptr) return "";
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    void CloseInput() {
        if (stdin_ >= 0) close(stdin_);
        // Marks the input as closed, so that the destructor's call after one in a test does not
        // close the same number again, which may belong to another file by then.
        stdin_ = -1;
    }
    // SIGKILL cannot be caught, so the child gets no chance to finish a write or close its file.
    // Call it before Wait, which sets pid_ to -1: for kill that number means all processes the
    // caller may signal.
    void Kill() { kill(pid_, SIGKILL); }
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        // Once waited for, the number may be given to another process, so it is forgotten here.
        pid_ = -1;
        // The child's exit code, or -1 when a signal ended it.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    FILE* stdout_ = nullptr;
};

// Until the condition holds; the limit is only there so a fault ends the test.
template <class Condition>
bool Eventually(Condition condition) {
    // 6000 rounds of 10 ms are a minute at the least; a condition that holds ends the wait at
    // once.
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One more look, as the last round slept after its own.
    return condition();
}

class StoreTest : public ::testing::Test {
  protected:
    // Stays first, since members are built in this order: dir_ is made from its path, and the
    // first test expects DefaultStorePath to point into that same folder.
    test::TestFolder folder_;
    std::string path_ = DefaultStorePath();
    std::string dir_ = folder_.Path() + "/music-trainers";

    // Filled in by position, so the values must follow the order of the fields. Each call makes a
    // new object, which a test may alter for itself.
    AnswerStore::Options Options() const { return {path_, "Triadora", 200, 20ms, 0}; }
};

TEST_F(StoreTest, KeepsEveryFieldOfAnAnswerInAFileForItsOwnerAlone) {
    EXPECT_EQ(path_, dir_ + "/answers.sqlite");
    {
        // The inner block ends the store before the file is examined, so what is found there does
        // not depend on a store still running.
        AnswerStore store(Options());
        ASSERT_TRUE(store.WaitIdle(60s));
        EXPECT_FALSE(fs::exists(path_)) << "a file before any answer";
        store.Record(Answer("chord 6 role 1 on 1", false));
        store.Record(Answer("chord 6 role 1 on 1", true));
        ASSERT_TRUE(Eventually([&] { return store.Written() == 2; }));
        EXPECT_EQ(store.Status().state, StoreState::Ready);
        EXPECT_TRUE(store.Status().problem.empty());
    }
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    // Masks out the owner's own bits: what matters is that group and others have no right to the
    // folder.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // WAL mode is kept in the file itself, so a separate connection sees it.
    EXPECT_EQ(Scalar(path_, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(Scalar(path_, "PRAGMA user_version"), std::to_string(SchemaVersion));
    const auto rows = Query(path_,
                            "SELECT program, at_ms, session, check_index, target_index, high_level,"
                            " task_key, task_words, given_note, is_right, message, answer,"
                            " answer_words, think_ms FROM answers ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    // In the order of the columns selected above. The choices {2, 1, 1} come back as the three
    // numbers after the session, and all values arrive as text.
    EXPECT_EQ(rows[0], (std::vector<std::string>{
                           "Triadora", "1700000000000", "s1", "2", "1", "1", "chord 6 role 1 on 1",
                           "мажорный секстаккорд", "Ми♭4", "0", "Ошибка. Вы указали что-то не то.",
                           "Ми♭4 Соль4 До5", "минорный секстаккорд", "4321"}));
    // Columns 9 and 10, counted from 0, are is_right and message.
    EXPECT_EQ(rows[1][9], "1");
    EXPECT_EQ(rows[1][10], "");
}

TEST_F(StoreTest, LoadsTheLastMonthsCountsOfItsProgramAtOpen) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::int64_t day = 24LL * 3600 * 1000;
    {
        AnswerStore store(Options());
        store.Record(Answer("a", true, now - day));
        // 29 and 31 days lie on either side of the limit, with a day to spare for clock changes
        // and the test's own running time.
        store.Record(Answer("a", false, now - 29 * day));
        store.Record(Answer("a", false, now - 31 * day));  // too old
        AnswerRecord other = Answer("a", false, now);
        other.program = "Stupelka";
        store.Record(other);
        ASSERT_TRUE(Eventually([&] { return store.Written() == 4; }));
    }
    // A second store, opened when the first has gone, can have these counts from the file alone.
    // Of the four rows the one of 31 days and the other program's drop out, leaving two answers,
    // one of them right.
    AnswerStore store(Options());
    ASSERT_TRUE(store.WaitIdle(60s));
    const auto counts = store.RecentCounts();
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts.at("a").answers, 2);
    EXPECT_EQ(counts.at("a").right, 1);
}

// A store left at each earlier version, with a row in it, is brought to the latest.
TEST_F(StoreTest, MigratesAStoreOfEveryEarlierVersion) {
    for (int version = 1; version < SchemaVersion; ++version) {
        SCOPED_TRACE(version);
        // Each version starts from an empty folder, or the rows of the round before would be
        // counted too.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        // Step 0 makes version 1, so a store of version 2 needs steps 0 and 1.
        for (int step = 0; step < version; ++step)
            ASSERT_EQ(sqlite3_exec(db, SchemaSteps[static_cast<std::size_t>(step)], nullptr,
                                   nullptr, nullptr),
                      SQLITE_OK);
        const std::string setVersion = "PRAGMA user_version=" + std::to_string(version);
        sqlite3_exec(db, setVersion.c_str(), nullptr, nullptr, nullptr);
        // The columns of the first version only.
        ASSERT_EQ(sqlite3_exec(db,
                               "INSERT INTO answers (program, at_ms, session, check_index,"
                               " target_index, high_level, task_key, task_words, given_note,"
                               " is_right, message, answer, think_ms) VALUES ('Stupelka', 5,"
                               " 'old', 0, 1, NULL, 'steps 2 up', 'терцию вверх', 'До4', 1, '',"
                               " 'Ми4', 900)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        {
            AnswerStore store(Options());
            store.Record(Answer("new", false));
            // Written counts this store's own answers, so it is 1 although the file then holds two
            // rows.
            ASSERT_TRUE(Eventually([&] { return store.Written() == 1; }));
            EXPECT_TRUE(store.Status().problem.empty()) << store.Status().problem;
        }
        EXPECT_EQ(Scalar(path_, "PRAGMA user_version"), std::to_string(SchemaVersion));
        // The old row was inserted without answer_words and must read as empty; Query would show a
        // NULL as such.
        EXPECT_EQ(Query(path_, "SELECT task_key, answer_words, think_ms FROM answers ORDER BY id"),
                  (std::vector<std::vector<std::string>>{{"steps 2 up", "", "900"},
                                                         {"new", "минорный секстаккорд", "4321"}}));
        EXPECT_EQ(
            Scalar(path_, "SELECT count(*) FROM sqlite_master WHERE name='answers_for_report'"),
            "1");
        // The old row gets its local day: 5 ms after 1970 began, as the local clock read it.
        const std::time_t t = 0;
        std::tm local{};
        localtime_r(&t, &local);
        // 5 ms are second 0 in whole seconds. Where local time was level with or ahead of UTC that
        // is 1 January 1970, (70 + 1900) * 10000 + 1 * 100 + 1 = 19700101; where it was behind,
        // 19691231.
        EXPECT_EQ(Scalar(path_, "SELECT day FROM answers ORDER BY id LIMIT 1"),
                  std::to_string((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 +
                                 local.tm_mday));
    }
}

// A file that is not a store, or no longer a whole one, is moved aside untouched and a new
// store takes the answers.
TEST_F(StoreTest, ADamagedFileIsMovedAsideAndANewOneStarted) {
    struct Case {
        const char* what;
        bool truncated;  // a real store cut short; otherwise other bytes altogether
    };
    for (const Case c : {Case{"not SQLite", false}, Case{"truncated", true}}) {
        SCOPED_TRACE(c.what);
        // Also clears away the copy moved aside in the round before, as exactly one is expected
        // below.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (c.truncated) {
            {
                AnswerStore store(Options());
                for (int i = 0; i < 400; ++i)
                    store.Record(Answer("k" + std::to_string(i % 40), i % 2 == 0));
                ASSERT_TRUE(Eventually([&] { return store.Written() == 400; }));
            }
            sqlite3* db = nullptr;  // everything into the main file, so cutting it loses pages
            sqlite3_open(path_.c_str(), &db);
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            // The start of the file survives, so it still looks like an SQLite database but lacks
            // pages it refers to. The other case fails from its first bytes on.
            fs::resize_file(path_, fs::file_size(path_) / 2);
        } else {
            std::ofstream(path_) << "программа,время\nTriadora,вчера\n";
        }
        // Read before the store opens the file, to compare with the copy moved aside.
        const std::string before = ReadAll(path_);
        AnswerStore store(Options());
        store.Record(Answer("after", true));
        // The answer recorded over the bad file is not lost in the change: it is the one that gets
        // written to the new file.
        ASSERT_TRUE(Eventually([&] { return store.Written() == 1; }));
        const StoreStatus status = store.Status();
        EXPECT_EQ(status.state, StoreState::Ready);
        EXPECT_NE(status.problem.find("повреждён"), std::string::npos) << status.problem;
        EXPECT_NE(status.done.find("начат новый файл"), std::string::npos) << status.done;
        const auto copies = DamagedCopies(dir_);
        ASSERT_EQ(copies.size(), 1u);
        // Compared inside EXPECT_TRUE, as EXPECT_EQ would print the bytes of both files on a
        // mismatch.
        EXPECT_TRUE(ReadAll(copies[0]) == before) << "the damaged file changed";
        // The message has to name the copy, so that its owner can find it.
        EXPECT_NE(status.done.find(fs::path(copies[0]).filename().string()), std::string::npos);
        EXPECT_EQ(Scalar(path_, "SELECT task_key FROM answers"), "after");
        EXPECT_EQ(Scalar(path_, "PRAGMA integrity_check"), "ok");
    }
}

TEST_F(StoreTest, AStoreOfANewerSchemaIsLeftAlone) {
    fs::create_directories(dir_);
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    // One version above the known one, with a table that has none of the usual columns, so any
    // attempt to use it would fail.
    const std::string newer =
        "CREATE TABLE answers (x); PRAGMA user_version=" + std::to_string(SchemaVersion + 1);
    sqlite3_exec(db, newer.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::string before = ReadAll(path_);

    AnswerStore store(Options());
    store.Record(Answer("k", true));
    ASSERT_TRUE(Eventually([&] { return store.Status().state == StoreState::NewerSchema; }));
    // Idle does not mean that everything is written: the answer is still pending when this returns
    // true.
    ASSERT_TRUE(store.WaitIdle(60s));
    EXPECT_NE(store.Status().problem.find("более новой версией"), std::string::npos);
    EXPECT_FALSE(store.Readable());
    EXPECT_EQ(store.Pending().size(), 1u);
    EXPECT_EQ(store.Written(), 0);
    EXPECT_TRUE(ReadAll(path_) == before) << "the newer file changed";
    // A newer store is not taken for a damaged one, so no copy is made and no new file started.
    EXPECT_TRUE(DamagedCopies(dir_).empty());
}

// The folder cannot be written. Root writes anywhere, so as root the store is opened by a
// child that has become nobody.
TEST_F(StoreTest, AFolderThatCannotBeWrittenIsSaidAndNothingBreaks) {
    // The outer folder must let another user through, so that it is dir_ and nothing above it that
    // refuses the write.
    fs::permissions(folder_.Path(), fs::perms(0755));
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms(0555));
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, since after setuid the process no longer has the right to change
        // it. Exit code 3 tells a failed change of user from a failed check, which gives 1.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        // Made after the change of user, so that it meets the folder with the rights of nobody and
        // not of root.
        AnswerStore store(Options());
        store.Record(Answer("k", true));
        for (int i = 0; i < 6000 && store.Status().state != StoreState::Unwritable; ++i)
            std::this_thread::sleep_for(10ms);
        const StoreStatus s = store.Status();
        const bool said =
            s.state == StoreState::Unwritable && s.problem.find("нельзя") != std::string::npos &&
            s.done.find("не сохраняются") != std::string::npos && store.Pending().size() == 1;
        // A failed EXPECT in the child would not reach the parent's test, so the verdict travels
        // as the exit code. _exit also keeps the child from running on into the rest of the tests.
        _exit(said ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The right to write comes back before the ASSERT, which may leave the test early, so that the
    // folder can still be deleted.
    fs::permissions(dir_, fs::perms(0700));
    // False if a signal ended the child, so a crash in the store shows here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(path_));
}

// A full disk, made by a file that may not grow past a few pages.
TEST_F(StoreTest, AFullDiskKeepsTheAnswersWaitingAndTheFileWhole) {
    AnswerStore::Options options = Options();
    options.maxPageCount = 8;
    AnswerStore store(options);
    // The keys alone take over 60000 bytes, while 8 pages of SQLite's usual 4096 bytes hold 32768,
    // so the file is full well before the last answer.
    for (int i = 0; i < 300; ++i)
        store.Record(Answer(std::string(200, 'k') + std::to_string(i), true));
    ASSERT_TRUE(Eventually([&] { return store.Status().state == StoreState::DiskFull; }));
    const StoreStatus status = store.Status();
    EXPECT_NE(status.problem.find("Диск заполнен"), std::string::npos);
    EXPECT_NE(status.done.find("ждут"), std::string::npos);
    EXPECT_GT(store.Written(), 0);
    // No answer is lost or held twice: if 90 were written, 210 must be waiting.
    EXPECT_EQ(store.Written() + static_cast<std::int64_t>(store.Pending().size()), 300);
    EXPECT_EQ(Scalar(path_, "PRAGMA integrity_check"), "ok");
    // An answer whose write failed must leave no row, so the file agrees with the store's own
    // count.
    EXPECT_EQ(Scalar(path_, "SELECT count(*) FROM answers"), std::to_string(store.Written()));
}

TEST_F(StoreTest, AnAnswerWaitsWhileAnotherProcessHoldsTheFileAndIsWrittenAfter) {
    {
        // Makes the folder and the file first: the child's sqlite3_open could create a file but
        // not the folder around it.
        AnswerStore store(Options());
        store.Record(Answer("first", true));
        ASSERT_TRUE(Eventually([&] { return store.Written() == 1; }));
    }
    Child holder({"hold-lock", path_});
    // Waits until the child really has the lock; otherwise the store below might write before it.
    ASSERT_EQ(holder.Line(), "locked");
    AnswerStore store(Options());
    store.Record(Answer("second", true));
    ASSERT_TRUE(Eventually([&] { return store.Status().state == StoreState::Locked; }));
    EXPECT_NE(store.Status().problem.find("занят другой программой"), std::string::npos);
    EXPECT_EQ(store.Pending().size(), 1u);
    // The end of its input makes the child commit, close the file and exit with 0.
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
    // This store started its count at 0, so 1 means "second" alone, though the file then has two
    // rows.
    ASSERT_TRUE(Eventually([&] { return store.Written() == 1; }));
    EXPECT_EQ(store.Status().state, StoreState::Ready);
    EXPECT_TRUE(store.Status().problem.empty());
    EXPECT_EQ(Scalar(path_, "SELECT group_concat(task_key) FROM answers"), "first,second");
}

// Killed at any moment, a writer loses at most the answer it was writing and never damages
// the file.
TEST_F(StoreTest, AWriterKilledMidWriteLeavesAWholeFile) {
    // The three rounds write to one file, so the rows of the earlier rounds are taken off.
    long before = 0;
    for (const long killAfter : {1L, 37L, 200L}) {
        SCOPED_TRACE(killAfter);
        long confirmed = 0;
        {
            Child writer({"write-loop", path_});
            // An empty line means the child has ended, which stops the loop even when too few
            // answers were confirmed.
            for (std::string line; confirmed < killAfter && !(line = writer.Line()).empty();)
                confirmed = std::atol(line.c_str());
            writer.Kill();
            // With the child gone nothing more can enter the pipe, so the loop below reads what is
            // left and then meets the end.
            writer.Wait();
            // What it confirmed before it died, still in the pipe.
            for (std::string line; !(line = writer.Line()).empty();)
                confirmed = std::atol(line.c_str());
        }
        ASSERT_GE(confirmed, killAfter) << "the writer stopped by itself";
        EXPECT_EQ(Scalar(path_, "PRAGMA integrity_check"), "ok");
        const long rows = std::atol(Scalar(path_, "SELECT count(*) FROM answers").c_str());
        // Every answer it had written is there, and at most the one it was writing besides.
        EXPECT_GE(rows - before, confirmed);
        // The child starts an answer after the one before it is written and printed. So after 37
        // confirmed there are 37 rows, or 38 if it died between the write and the print.
        EXPECT_LE(rows - before, confirmed + 1);
        before = rows;
    }
}

// Two trainers, or two instances of one, writing at the same time both keep every answer.
TEST_F(StoreTest, TwoProcessesWritingAtOnceKeepEveryAnswer) {
    // Also both starting on no file at all: both make it, one migrates it.
    for (const bool fileFirst : {true, false}) {
        SCOPED_TRACE(fileFirst);
        fs::remove_all(dir_);
        if (fileFirst) {
            AnswerStore store(Options());
            store.Record(Answer("first", true));
            ASSERT_TRUE(Eventually([&] { return store.Written() == 1; }));
        }
        // Both are started before either is waited for, so that their writing overlaps.
        Child a({"write", path_, "150", "a"});
        Child b({"write", path_, "150", "b"});
        // 0 says that the child saw all its 150 answers written; it gives 1 if its store falls
        // into a state other than ready or locked.
        EXPECT_EQ(a.Wait(), 0);
        EXPECT_EQ(b.Wait(), 0);
        EXPECT_EQ(Scalar(path_, "PRAGMA integrity_check"), "ok");
        std::vector<std::vector<std::string>> expected = {{"a", "150"}, {"b", "150"}};
        // Goes last, as the query sorts by key and "first" comes after "a" and "b".
        if (fileFirst) expected.push_back({"first", "1"});
        // Counted per key, so that a loss shows which of the writers it struck.
        EXPECT_EQ(
            Query(path_, "SELECT task_key, count(*) FROM answers GROUP BY task_key ORDER BY 1"),
            expected);
    }
}

}  // namespace
}  // namespace training
