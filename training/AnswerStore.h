// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JudgedAnswer.h"

struct sqlite3;
struct sqlite3_stmt;

namespace training {

enum class StoreState {
    Opening,      // the store thread has not yet opened the file
    Ready,        // answers are written as they come
    Locked,       // another process holds the file; answers wait in memory
    DiskFull,     // no room for the next answer; answers wait in memory
    NewerSchema,  // written by a newer version: left alone, nothing is written
    Unwritable,   // the folder or the file cannot be written: nothing is written
    Failed,       // any other error of the file; answers wait in memory
};

struct StoreStatus {
    StoreState state = StoreState::Opening;
    std::string problem;  // what is wrong, in Russian; empty when nothing is
    std::string done;     // what was done about it, in Russian
};

struct KeyCounts {
    int answers = 0;
    int right = 0;
};

// The suite's one file of judged answers: SQLite in WAL mode, one transaction per answer,
// written on a thread of its own so that no answer waits on the disk. The file is made with
// the first answer to keep. A file that is not
// SQLite or is damaged is moved aside (with the date in its name) and a new one started;
// one from a newer schema is left untouched; while the file is locked or the disk is full
// the answers wait in memory and are tried again.
//
// Threads: the owner thread (the window's) calls every public member, the constructor and
// the destructor. The store thread, started by the constructor and joined by the
// destructor, opens the file, migrates it and writes. mutex_ guards the queue, the status,
// the counts and the flags; it is the only lock and is never held over a database call.
class AnswerStore {
  public:
    struct Options {
        std::string path;     // the database file; its folder is made if missing
        std::string program;  // whose counts of the last 30 days are loaded at open
        int busyTimeoutMs = 2000;
        std::chrono::milliseconds retryAfter{1000};  // next try while locked or full
        long maxPageCount = 0;  // > 0: the file may not grow past this many pages
    };

    explicit AnswerStore(Options options);
    ~AnswerStore();  // writes what waits (one more try if the file is locked), then joins
    AnswerStore(const AnswerStore&) = delete;
    AnswerStore& operator=(const AnswerStore&) = delete;

    // Queues the answer; takes the lock for a few instructions, never waits on the disk.
    void Record(AnswerRecord record);

    StoreStatus Status() const;
    // Answers not yet in the file, oldest first.
    std::vector<AnswerRecord> Pending() const;
    // Answers and right ones per task key in the last 30 days, as the file held them at
    // open, for the opened program.
    std::map<std::string, KeyCounts> RecentCounts() const;
    std::int64_t Written() const;
    // Whether a report can read the file: it was opened as SQLite of a schema this version
    // knows (it may be locked or full since).
    bool Readable() const;
    const std::string& Path() const { return options_.path; }

    // Until the store thread has opened the file and written or tried all that waits.
    bool WaitIdle(std::chrono::milliseconds limit) const;

  private:
    void Run();
    void Open();
    bool OpenFile(bool afterMovingAside);
    void MoveAside();
    int Insert(const AnswerRecord& record);
    void LoadRecentCounts();
    void CloseDb();
    void SetStatus(StoreState state, std::string problem = {}, std::string done = {});
    void SetFailure(int rc, const std::string& what);

    Options options_;
    // The store thread's own.
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    std::string movedAsideNote_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::condition_variable idle_;
    std::deque<AnswerRecord> queue_;
    StoreStatus status_;
    std::map<std::string, KeyCounts> recent_;
    std::int64_t written_ = 0;
    bool stop_ = false;
    bool opened_ = false;
    bool waiting_ = false;  // the store thread sleeps with all it could do done
    std::thread thread_;
};

}  // namespace training
