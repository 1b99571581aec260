// SPDX-License-Identifier: GPL-3.0-or-later
// Another program at the store, for the store tests:
//   store_child write-loop PATH          writes answers until killed, printing each count
//                                        once that answer is in the file
//   store_child write PATH N KEY         writes N answers with task key KEY, then ends
//   store_child hold-lock PATH           takes the file's write lock, prints "locked", and
//                                        holds it until its standard input closes
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AnswerStore.h"

namespace {

training::AnswerRecord Answer(const std::string& key, long i) {
    training::AnswerRecord r;
    r.program = "Stupelka";
    r.atMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
    r.sessionId = "child-" + std::to_string(getpid());
    r.answer.taskKey = key;
    r.answer.taskWords = "терцию вверх";
    r.answer.taskText = "Указать от данного звука терцию вверх";
    r.answer.givenNote = "До4";
    r.answer.right = i % 3 != 0;
    r.answer.answer = "Ми4";
    r.thinkMs = i;
    return r;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    const std::string path = argv[2];
    if (mode == "hold-lock") {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
        sqlite3_busy_timeout(db, 10000);
        if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
        std::printf("locked\n");
        std::fflush(stdout);
        char c = 0;
        while (read(0, &c, 1) > 0) {
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return 0;
    }
    training::AnswerStore store({path, "Stupelka"});
    if (mode == "write-loop") {
        for (long i = 1;; ++i) {
            store.Record(Answer("interval 2 4 up", i));
            while (store.Written() < i) store.WaitIdle(std::chrono::milliseconds(1000));
            std::printf("%ld\n", i);
            std::fflush(stdout);
        }
    }
    if (mode == "write" && argc == 5) {
        const long n = std::atol(argv[3]);
        for (long i = 1; i <= n; ++i) store.Record(Answer(argv[4], i));
        while (store.Written() < n) {
            store.WaitIdle(std::chrono::milliseconds(1000));
            const training::StoreState s = store.Status().state;
            if (s != training::StoreState::Ready && s != training::StoreState::Locked) return 1;
        }
        return 0;
    }
    return 2;
}
