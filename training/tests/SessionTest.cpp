// SPDX-License-Identifier: GPL-3.0-or-later
// The session between a trainer's check and its memo and store: the verdict as each program
// writes it, the record handed on, and which kinds of task count as weak spots.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "TestFolder.h"
#include "TrainingSession.h"

namespace training {
namespace {

using namespace std::chrono_literals;

// Feeds ready-made verdicts to TrainingSession::Take and looks at what comes out: the memo's
// lines, the record kept and handed to the store, and the choice of weak spots. Lines keeps the
// memo in a vector that starts with "task", as if a task had been written there before the answer.
// The clock and the random source are lambdas of the tests, so thinking time and coin throws are
// set, not measured.
class Lines : public TaskMemo {
  public:
    void Clear() override { lines.clear(); }
    void AppendLine(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines{"task"};
};

JudgedAnswer Answer(const std::string& key, bool right) {
    JudgedAnswer a;
    a.taskKey = key;
    a.taskText = "task";
    a.right = right;
    a.message = right ? "" : "wrong";
    return a;
}

TEST(SessionTest, WritesTheVerdictAsEachProgramDoes) {
    struct Case {
        MemoStyle style;
        bool right;
        std::vector<std::string> memo;
    };
    // After a mistake LatestOnly clears the memo and writes the message and the task again, while
    // History adds both below what is there. A right answer leaves the single line as it was in
    // both styles.
    for (const Case& c :
         {Case{MemoStyle::LatestOnly, false, {"wrong", "task"}},
          Case{MemoStyle::History, false, {"task", "wrong", "task"}},
          Case{MemoStyle::LatestOnly, true, {"task"}}, Case{MemoStyle::History, true, {"task"}}}) {
        Lines memo;
        TrainingSession session("Stupelka", c.style, memo);
        // No store was given to this session: the verdict reaches the memo without one.
        session.Take(Answer("k", c.right), {});
        EXPECT_EQ(memo.lines, c.memo);
    }
}

TEST(SessionTest, HandsTheStoreTheAnswerWithItsChoicesAndThinkingTime) {
    test::TestFolder folder;
    Lines memo;
    AnswerStore store({folder.Path() + "/answers.sqlite", "Triadora"});
    TrainingSession session("Triadora", MemoStyle::History, memo);
    session.KeepAnswersIn(&store);
    auto now = std::chrono::steady_clock::time_point{} + 100s;
    // Captured by reference, so that adding to now moves the session's time on.
    session.clock = [&now] { return now; };
    // Starts the thinking time and so has to come before Take: 100 s here and 102.5 s there make
    // the 2500 ms expected below.
    session.TaskShown();
    now += 2500ms;
    session.Take(Answer("chord 2 role 0 on 0", false), {1, 2, 0});
    ASSERT_EQ(session.Answers().size(), 1u);
    const AnswerRecord& r = session.Answers()[0];
    EXPECT_EQ(r.program, "Triadora");
    EXPECT_EQ(r.sessionId, session.Id());
    EXPECT_EQ(r.thinkMs, 2500);
    EXPECT_EQ(r.choices.target, 2);
    EXPECT_EQ(r.answer.taskKey, "chord 2 role 0 on 0");
    const auto wallNow = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    EXPECT_LE(r.atMs, wallNow);
    // atMs follows the system's clock and not the replaced one, which stands near its zero. Ten
    // minutes leave room for a slow machine.
    EXPECT_GT(r.atMs, wallNow - 600'000);
    // The written count decides here, not the result of WaitIdle; the limit comes to about a
    // minute.
    for (int i = 0; i < 6000 && store.Written() < 1; ++i) store.WaitIdle(10ms);
    EXPECT_EQ(store.Written(), 1);

    Lines otherMemo;
    TrainingSession other("Triadora", MemoStyle::History, otherMemo);
    EXPECT_NE(other.Id(), session.Id());
}

// Below 80 % right is weak: 3 of 4 is, 4 of 5 is not. Only weak spots are always asked
// when practising mistakes; others on a coin's throw; without weak spots every draw is.
TEST(SessionTest, WeakSpotsAreAskedAlwaysAndOthersHalfTheTime) {
    Lines memo;
    TrainingSession session("Stupelka", MemoStyle::LatestOnly, memo);
    int draws = 0;
    int coin = 0;
    // Counts the throws and checks that each is between two sides. In the checks below 0 means the
    // task is asked and 1 that it is passed over.
    const RandomSource random = [&](int n) {
        EXPECT_EQ(n, 2);
        ++draws;
        return coin;
    };
    session.practiseMistakes = true;
    EXPECT_TRUE(session.Asks("other", random)) << "no weak spots yet";
    EXPECT_EQ(draws, 0);

    // Each key gets exactly one mistake, so it is the share and not the number of mistakes that
    // tells them apart.
    for (bool right : {true, true, true, false}) session.Take(Answer("weak", right), {});
    for (bool right : {true, true, true, true, false}) session.Take(Answer("fine", right), {});
    EXPECT_EQ(session.WeakKeys(), std::set<std::string>{"weak"});
    EXPECT_EQ(session.RecentCounts().at("fine").answers, 5);

    EXPECT_TRUE(session.Asks("weak", random));
    // A weak spot is taken without a throw, so the count has not moved.
    EXPECT_EQ(draws, 0);
    coin = 1;
    EXPECT_FALSE(session.Asks("fine", random));
    coin = 0;
    EXPECT_TRUE(session.Asks("fine", random));
    EXPECT_EQ(draws, 2);

    session.practiseMistakes = false;
    // This side of the coin would refuse "fine", so being asked all the same shows that it was not
    // thrown.
    coin = 1;
    EXPECT_TRUE(session.Asks("fine", random));
    EXPECT_EQ(draws, 2) << "with the option off the draws stay as they were";
}

}  // namespace
}  // namespace training
