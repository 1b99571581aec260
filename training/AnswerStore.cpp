// SPDX-License-Identifier: GPL-3.0-or-later
// The store thread's whole life with the file: opening, moving a damaged file aside,
// migrating, writing and retrying. It stays one file because each step hands the next the
// same connection and status under one lock.
#include "AnswerStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "StoreSchema.h"

namespace training {

namespace {

// Moves judged answers from a queue in memory into an SQLite file on a background thread. Record
// only adds to the queue and wakes that thread; Run opens the file, inserts the oldest answer and
// drops it from the queue once SQLite reports the insert done. Opening goes through OpenFile,
// which checks and migrates the file and, if it is damaged, has MoveAside rename it and starts
// once more. Failures become a status, which Run reads to choose between writing, reopening and
// sleeping. One mutex guards what both threads touch; the connection belongs to the store thread
// until it is joined.
constexpr std::int64_t kMonthMs = 30LL * 24 * 60 * 60 * 1000;

std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Makes the folder and its missing parents, readable by the owner only (as the base
// directory rules ask of what they make).
bool MakeFolders(const std::string& folder, std::string& error) {
    std::string sofar;
    std::size_t from = 0;
    while (from <= folder.size()) {
        // Each turn takes a longer prefix of the path: "/a/b" gives an empty prefix, which is
        // skipped, then "/a", then "/a/b". After the last part, from is set past the end to stop
        // the loop.
        const auto slash = folder.find('/', from);
        sofar = folder.substr(0, slash);
        from = slash == std::string::npos ? folder.size() + 1 : slash + 1;
        if (sofar.empty()) continue;
        if (mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) {
            error = std::strerror(errno);
            return false;
        }
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the result is checked to
    // be a folder.
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "не папка";
        return false;
    }
    return true;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Extended result codes keep the primary code in their low byte, so the mask lets one comparison
// cover a whole family: 267 (SQLITE_CORRUPT_VTAB) & 0xFF is 11, SQLITE_CORRUPT. IsLock and
// IsReadOnly rely on the same mask, since OpenFile turns extended codes on.
bool IsDamage(int rc) {
    rc &= 0xFF;
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || rc == SQLITE_FORMAT;
}

bool IsLock(int rc) {
    rc &= 0xFF;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

bool IsReadOnly(int rc) {
    rc &= 0xFF;
    return rc == SQLITE_READONLY || rc == SQLITE_CANTOPEN || rc == SQLITE_PERM || rc == SQLITE_AUTH;
}

int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

const std::string kWaitInMemory =
    "Ответы ждут в памяти и будут записаны, как только это станет возможно.";
const std::string kNotKept = "Ответы этого сеанса видны в этом окне, но не сохраняются.";

}  // namespace

// Packs the local calendar date into one integer that sorts by date: 7 March 2024 becomes 2024 *
// 10000 + 3 * 100 + 7 = 20240307. tm_year counts from 1900 and tm_mon from 0, hence the additions.
int LocalDay(long long atMs) {
    const std::time_t t = static_cast<std::time_t>(atMs / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// The parameter numbers follow the column order of the INSERT in OpenFile and of the report's
// extra table; a new column has to be added in all these places. Every parameter is bound on each
// call, so a reused statement carries nothing over from the previous answer.
void BindAnswer(sqlite3_stmt* s, const AnswerRecord& r) {
    const auto text = [s](int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the record need not outlive the
        // call.
        sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    text(1, r.program);
    sqlite3_bind_int64(s, 2, r.atMs);
    text(3, r.sessionId);
    sqlite3_bind_int(s, 4, r.choices.check);
    sqlite3_bind_int(s, 5, r.choices.target);
    // A negative value means the window had no such choice; it is stored as NULL to keep it apart
    // from a real 0.
    if (r.choices.highLevel < 0)
        sqlite3_bind_null(s, 6);
    else
        sqlite3_bind_int(s, 6, r.choices.highLevel);
    text(7, r.answer.taskKey);
    text(8, r.answer.taskWords);
    text(9, r.answer.givenNote);
    sqlite3_bind_int(s, 10, r.answer.right ? 1 : 0);
    text(11, r.answer.message);
    text(12, r.answer.answer);
    sqlite3_bind_int64(s, 13, r.thinkMs);
    text(14, r.answer.answerWords);
    sqlite3_bind_int(s, 15, LocalDay(r.atMs));
}

AnswerStore::AnswerStore(Options options) : options_(std::move(options)) {
    thread_ = std::thread([this] { Run(); });
}

// stop_ is set under the lock so that Run cannot miss it between testing its condition and going
// to sleep. The connection is closed only after the join, when no other thread can be using it.
AnswerStore::~AnswerStore() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    CloseDb();
}

void AnswerStore::Record(AnswerRecord record) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(record));
        // Clearing waiting_ here does two things: it ends Run's sleep, whose condition tests it,
        // and it keeps WaitIdle from returning before the new answer has been tried.
        waiting_ = false;
    }
    wake_.notify_one();
}

StoreStatus AnswerStore::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// Includes the answer being inserted at this moment, because Run removes it only after the insert
// has succeeded.
std::vector<AnswerRecord> AnswerStore::Pending() const {
    std::lock_guard lock(mutex_);
    return {queue_.begin(), queue_.end()};
}

std::map<std::string, KeyCounts> AnswerStore::RecentCounts() const {
    std::lock_guard lock(mutex_);
    return recent_;
}

std::int64_t AnswerStore::Written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

bool AnswerStore::Readable() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

// Returns false when the limit passes first. True does not mean that the queue is empty: Run also
// counts as idle while it pauses after a failed try, or when the state forbids writing.
bool AnswerStore::WaitIdle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return waiting_; });
}

void AnswerStore::SetStatus(StoreState state, std::string problem, std::string done) {
    std::lock_guard lock(mutex_);
    status_ = {state, std::move(problem), std::move(done)};
}

// The second sentence shown has to agree with what Run does next: Unwritable stops all writing, so
// it says the answers are not kept, while the other states speak of waiting. Takes mutex_ through
// SetStatus, so the caller must not hold it.
void AnswerStore::SetFailure(int rc, const std::string& what) {
    const std::string folder = Folder(options_.path);
    if (IsLock(rc)) {
        SetStatus(StoreState::Locked, "Файл успехов занят другой программой.", kWaitInMemory);
    } else if ((rc & 0xFF) == SQLITE_FULL) {
        SetStatus(StoreState::DiskFull, "Диск заполнен: ответ не помещается в файл успехов.",
                  kWaitInMemory);
    } else if (IsReadOnly(rc)) {
        SetStatus(StoreState::Unwritable, "В папку «" + folder + "» нельзя записать: " + what + ".",
                  kNotKept);
    } else {
        SetStatus(StoreState::Failed, "Ошибка файла успехов: " + what + ".", kWaitInMemory);
    }
}

void AnswerStore::Run() {
    // No file is made until there is an answer to keep: a program only started and closed
    // leaves nothing behind.
    std::unique_lock lock(mutex_);
    // A file that already exists is opened at once, so its recent counts are loaded before the
    // first answer comes. Without one, the state is Ready and idle, although no connection exists
    // yet.
    if (access(options_.path.c_str(), F_OK) != 0) {
        status_ = {StoreState::Ready, {}, {}};
        waiting_ = true;
        idle_.notify_all();
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        waiting_ = false;
        // An empty queue here means that the wait was ended by stop_, so the thread leaves without
        // making a file.
        if (queue_.empty()) {
            waiting_ = true;
            idle_.notify_all();
            return;
        }
    }
    // Open sets the status and the counts under mutex_ itself, and std::mutex cannot be locked
    // twice by one thread.
    lock.unlock();
    Open();
    lock.lock();
    for (;;) {
        const StoreState state = status_.state;
        const bool canWrite =
            db_ != nullptr && state != StoreState::NewerSchema && state != StoreState::Unwritable;
        // No connection together with Locked means that opening itself met the lock, so the whole
        // opening is done again. A lock met by an insert leaves db_ in place, and only the insert
        // is repeated.
        const bool reopen = db_ == nullptr && state == StoreState::Locked;
        if (reopen || (canWrite && !queue_.empty())) {
            bool done = false;
            if (reopen) {
                lock.unlock();
                Open();
                lock.lock();
                done = db_ != nullptr;
            } else {
                // A copy is taken so that the lock can be released during the insert. Only this
                // thread removes from the queue, so the front is still the same answer when it is
                // popped below.
                const AnswerRecord record = queue_.front();
                lock.unlock();
                const int rc = Insert(record);
                lock.lock();
                done = rc == SQLITE_DONE;
                if (done) {
                    queue_.pop_front();
                    ++written_;
                    if (status_.state != StoreState::Ready || !status_.problem.empty()) {
                        // Locked or full before: writing again. A moved-aside file stays said.
                        status_ = {StoreState::Ready,
                                   movedAsideNote_.empty() ? "" : status_.problem, movedAsideNote_};
                    }
                } else {
                    lock.unlock();
                    SetFailure(rc, sqlite3_errmsg(db_));
                    lock.lock();
                }
            }
            // After a success the loop goes round without looking at stop_, so a closing program
            // still writes the rest of the queue as long as each insert succeeds.
            if (done) continue;
            if (stop_) break;  // at the end one more try was made
            waiting_ = true;
            idle_.notify_all();
            // Only stop_ cuts this pause short. A new answer does not, so a locked or full file is
            // not tried again for every answer recorded.
            wake_.wait_for(lock, options_.retryAfter, [this] { return stop_; });
            waiting_ = false;
            continue;
        }
        if (stop_) break;
        waiting_ = true;
        idle_.notify_all();
        // The condition tests waiting_ and not the queue, which may hold answers that the present
        // state does not allow to be written; testing the queue would make the loop spin.
        wake_.wait(lock, [this] { return stop_ || !waiting_; });
    }
    waiting_ = true;
    idle_.notify_all();
}

void AnswerStore::Open() {
    std::string error;
    if (!MakeFolders(Folder(options_.path), error)) {
        SetStatus(StoreState::Unwritable,
                  "Папку «" + Folder(options_.path) + "» не удалось создать: " + error + ".",
                  kNotKept);
        return;
    }
    if (!OpenFile(false)) return;
}

void AnswerStore::CloseDb() {
    if (insert_ != nullptr) sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool AnswerStore::OpenFile(bool afterMovingAside) {
    const std::string& path = options_.path;
    // Made by us, for the owner alone; SQLite gives its -wal and -shm files the same mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The file exists from here on, so SQLite is opened below without its create flag. An empty
    // file is a valid database with user_version 0, and so goes through all the schema steps.
    if (fd < 0) {
        SetStatus(StoreState::Unwritable,
                  "Файл «" + path + "» нельзя открыть для записи: " + std::strerror(errno) + ".",
                  kNotKept);
        return false;
    }
    struct stat st {};
    // The mode given to open applies only to a file it creates; an existing one with rights for
    // group or others is narrowed here.
    if (fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) fchmod(fd, 0600);
    ::close(fd);

    int rc =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto fail = [&](int code) {
        // The message is copied before CloseDb, which frees the connection that holds it.
        // afterMovingAside limits the recursion to one fresh start: damage found the second time
        // is reported as a failure.
        const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        CloseDb();
        if (IsDamage(code) && !afterMovingAside) {
            MoveAside();
            return OpenFile(true);
        }
        SetFailure(code, message);
        return false;
    };
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_busy_timeout(db_, options_.busyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);

    // A newer version's file is left exactly as it is: read before anything is set on it.
    int version = 0;
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &stmt, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        version = sqlite3_column_int(stmt, 0);
        rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) return fail(rc);
    if (version > SchemaVersion) {
        CloseDb();
        SetStatus(StoreState::NewerSchema,
                  "Файл успехов «" + path + "» записан более новой версией программы (схема " +
                      std::to_string(version) + ", эта версия знает " +
                      std::to_string(SchemaVersion) + ").",
                  "Файл оставлен как есть. " + kNotKept);
        return false;
    }
    if ((rc = Exec(db_, "PRAGMA journal_mode=WAL")) != SQLITE_OK) return fail(rc);
    // Each commit reaches the disk before the next answer is taken.
    if ((rc = Exec(db_, "PRAGMA synchronous=FULL")) != SQLITE_OK) return fail(rc);
    if (options_.maxPageCount > 0) {
        // Past this limit an insert fails with SQLITE_FULL, which SetFailure reports as a full
        // disk.
        const std::string sql = "PRAGMA max_page_count=" + std::to_string(options_.maxPageCount);
        Exec(db_, sql.c_str());
    }

    // A truncated or overwritten file is told by a check of its pages, not by opening it.
    bool checked = true;
    rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(stmt, 0);
            // A sound file gives the single row "ok"; any other first row describes a fault, so
            // one step is enough to decide.
            checked =
                text != nullptr && std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0;
            rc = SQLITE_OK;
        }
        sqlite3_finalize(stmt);
    }
    if (rc != SQLITE_OK && rc != SQLITE_DONE) return fail(rc);
    if (!checked) return fail(SQLITE_CORRUPT);

    // The steps it lacks, in one transaction, the version read again inside it: another
    // program opening the same new file at the same moment has perhaps just taken them.
    if (version < SchemaVersion) {
        // IMMEDIATE takes the write lock before the version is read again, so no other program can
        // migrate between that reading and the steps.
        if ((rc = Exec(db_, "BEGIN IMMEDIATE")) != SQLITE_OK) return fail(rc);
        rc = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &stmt, nullptr);
        if (rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            version = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        // Step n is held at index n - 1 and sets user_version to n in the same transaction, so a
        // rollback undoes both. With version 1 and SchemaVersion 3, steps 2 and 3 run; if the
        // version now reads 3, none does and the commit is empty.
        for (int step = version + 1; step <= SchemaVersion && rc == SQLITE_OK; ++step) {
            const std::string sql = std::string(SchemaSteps[static_cast<std::size_t>(step - 1)]) +
                                    "PRAGMA user_version=" + std::to_string(step) + ";";
            rc = Exec(db_, sql.c_str());
        }
        if (rc == SQLITE_OK) rc = Exec(db_, "COMMIT");
        if (rc != SQLITE_OK) {
            Exec(db_, "ROLLBACK");
            return fail(rc);
        }
    }
    // Prepared only after the migration, since SQLite resolves the table and its columns at this
    // point.
    rc = sqlite3_prepare_v2(
        db_,
        "INSERT INTO answers (program, at_ms, session, check_index, target_index, high_level,"
        " task_key, task_words, given_note, is_right, message, answer, think_ms, answer_words,"
        " day) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        -1, &insert_, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    LoadRecentCounts();
    {
        std::lock_guard lock(mutex_);
        opened_ = true;
        // After a move the problem text set by MoveAside is kept, so the user still learns of it
        // although the new file is ready.
        status_ = {StoreState::Ready, afterMovingAside ? status_.problem : "", movedAsideNote_};
    }
    return true;
}

void AnswerStore::MoveAside() {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    const std::string& path = options_.path;
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder's name and is not taken for an extension.
    // "/d/a.db" becomes "/d/a-damaged-2024-03-07-101500.db".
    const std::string stem =
        dot == std::string::npos || dot < path.rfind('/') ? path : path.substr(0, dot);
    const std::string ext = stem.size() == path.size() ? "" : path.substr(dot);
    std::string aside = stem + "-damaged-" + stamp + ext;
    // rename replaces an existing target, so a free name is looked for first, adding -2, -3 and so
    // on when files are moved within the same second.
    for (int n = 2; access(aside.c_str(), F_OK) == 0; ++n)
        aside = stem + "-damaged-" + stamp + "-" + std::to_string(n) + ext;
    // The journal files belong to the damaged file: a new one must not pick them up.
    const bool moved = std::rename(path.c_str(), aside.c_str()) == 0;
    for (const char* suffix : {"-wal", "-shm"})
        std::rename((path + suffix).c_str(), (aside + suffix).c_str());
    const auto slash = aside.rfind('/');
    const std::string name = slash == std::string::npos ? aside : aside.substr(slash + 1);
    movedAsideNote_ = moved ? "Он переименован в «" + name +
                                  "» и оставлен рядом; начат новый файл. Ничего не удалено."
                            : "";
    std::lock_guard lock(mutex_);
    status_.problem = "Файл успехов был повреждён (это не база SQLite, или она обрезана).";
}

int AnswerStore::Insert(const AnswerRecord& r) {
    sqlite3_stmt* s = insert_;
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(s);
    BindAnswer(s, r);
    // One statement in autocommit mode: a transaction of its own, in the WAL.
    const int rc = sqlite3_step(s);
    // Resetting ends the statement, so it holds no lock while the thread sleeps. The result was
    // taken before.
    sqlite3_reset(s);
    return rc;
}

void AnswerStore::LoadRecentCounts() {
    std::map<std::string, KeyCounts> counts;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_,
                           "SELECT task_key, count(*), sum(is_right) FROM answers"
                           " WHERE program = ? AND at_ms >= ? GROUP BY task_key",
                           -1, &s, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(s, 1, options_.program.c_str(), -1, SQLITE_TRANSIENT);
        // A rolling window of 2,592,000,000 ms, more than a 32-bit int holds, counted back from
        // now and not from midnight as the report's periods are.
        sqlite3_bind_int64(s, 2, NowMs() - kMonthMs);
        while (sqlite3_step(s) == SQLITE_ROW)
            counts[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] = {
                sqlite3_column_int(s, 1), sqlite3_column_int(s, 2)};
    }
    sqlite3_finalize(s);
    // The query fills a local map without the lock; only the handing over is guarded. If the
    // statement could not be prepared, the counts become empty.
    std::lock_guard lock(mutex_);
    recent_ = std::move(counts);
}

}  // namespace training
