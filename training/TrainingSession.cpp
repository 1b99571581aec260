// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrainingSession.h"

#include <cstdio>
#include <random>
#include <utility>

namespace training {

namespace {

// Turns each judged answer into a memo verdict and a timestamped record, and uses the accumulated
// counts to decide which drawn tasks are asked. TaskShown has to come before Take, because
// thinking time runs from it. In practice mode Asks goes through WeakKeys to RecentCounts, so the
// counts are gathered afresh on each call.
std::string NewSessionId() {
    std::random_device device;
    const auto ticks =
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    std::mt19937_64 engine((std::uint64_t{device()} << 32) ^ device() ^ ticks);
    // Sixteen zero-padded hex digits and the terminator, so ids all have one length.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
    return text;
}

}  // namespace

void WriteVerdict(TaskMemo& memo, MemoStyle style, const JudgedAnswer& answer) {
    if (answer.right) return;
    if (style == MemoStyle::LatestOnly) memo.Clear();
    memo.AppendLine(answer.message);
    memo.AppendLine(answer.taskText);
}

TrainingSession::TrainingSession(std::string program, MemoStyle style, TaskMemo& memo)
    : program_(std::move(program)), style_(style), memo_(memo), id_(NewSessionId()) {}

void TrainingSession::TaskShown() {
    shownAt_ = clock();
}

void TrainingSession::Take(const JudgedAnswer& answer, const TaskChoices& choices) {
    WriteVerdict(memo_, style_, answer);
    AnswerRecord record;
    record.program = program_;
    record.atMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    record.sessionId = id_;
    record.choices = choices;
    record.answer = answer;
    record.thinkMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock() - shownAt_).count();
    // Copied here first, because the record is moved into the store next.
    answers_.push_back(record);
    if (store_ != nullptr) store_->Record(std::move(record));
}

std::map<std::string, KeyCounts> TrainingSession::RecentCounts() const {
    std::map<std::string, KeyCounts> counts;
    if (store_ != nullptr) counts = store_->RecentCounts();
    for (const AnswerRecord& r : answers_) {
        KeyCounts& c = counts[r.answer.taskKey];
        ++c.answers;
        if (r.answer.right) ++c.right;
    }
    return counts;
}

std::set<std::string> TrainingSession::WeakKeys() const {
    std::set<std::string> weak;
    // Strictly below the share: 7 right of 10 is weak, 8 of 10 is not.
    for (const auto& [key, c] : RecentCounts())
        if (c.answers > 0 && c.right < kWeakShare * c.answers) weak.insert(key);
    return weak;
}

bool TrainingSession::Asks(const std::string& taskKey, const RandomSource& random) const {
    if (!practiseMistakes) return true;
    const std::set<std::string> weak = WeakKeys();
    if (weak.empty() || weak.count(taskKey) != 0) return true;
    // With one weak and one strong kind drawn equally often, half the strong draws are turned
    // away, so the weak kind makes up two thirds of what is asked.
    return random(2) == 0;
}

}  // namespace training
