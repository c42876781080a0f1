/*
 * Checks who is asked, what comes back and when the wait ends, by calling the attendance directly
 * with connection numbers the test picks. Desk replies from threads of its own; the other cases
 * use plain lambdas that take a question and leave it unanswered, or refuse it. Limits are long
 * where an answer or an early end is expected, so slow machines still pass, and short where
 * running out is the point.
 */
#include "korvaled/attendance/relay_attendance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace korvaled::attendance {
namespace {

using namespace std::chrono_literals;
namespace answer = host_wire::relay::stamp_answer;

const host_wire::bridge::LayerKey kLayer{"w", "c", "base"};
const host_wire::bridge::LayerKey kOther{"w", "c", "fix"};

// A connection that answers every question it is put from a thread of its
// own, as the desktop's hub does.
struct Desk {
  RelayAttendance& attendance;
  std::uint64_t conn;
  host_wire::relay::StampAnswer reply;
  std::vector<host_wire::body::StampAsk> asked;
  // Declared last, so these threads are joined first on destruction, while the reply they read
  // still exists.
  std::vector<std::jthread> answering;

  // The asker points at this Desk, which must stay in place for as long as it attends.
  ports::RelayAttendance::Asker asker() {
    return [this](const host_wire::body::StampAsk& ask) {
      asked.push_back(ask);
      answering.emplace_back([this, ask] { attendance.answer(conn, ask.ask, reply); });
      return true;
    };
  }
};

TEST(RelayAttendance, TheLastConnectionToAttendALayerIsAskedAndItsAnswerIsTheStamp) {
  std::atomic<int> looked{0};
  RelayAttendance attendance([&] { ++looked; });
  EXPECT_FALSE(attendance.attended(kLayer));
  EXPECT_FALSE(attendance.stamp(kLayer, "task-1", std::nullopt, "far", 1s));

  // Both desks come after the attendance, so their threads are joined before it is destroyed.
  Desk first{attendance, 1, answer::Line{"first"}, {}, {}};
  Desk second{attendance, 2, answer::Line{"second"}, {}, {}};
  attendance.attend(1, kLayer, true, true, first.asker());
  attendance.attend(2, kLayer, true, true, second.asker());
  EXPECT_EQ(looked, 2);
  EXPECT_EQ(attendance.generation(), 2u);
  ASSERT_TRUE(attendance.attended(kLayer));
  EXPECT_TRUE(attendance.attended(kLayer)->stamps);
  EXPECT_FALSE(attendance.attended(kOther));

  const auto stamp = attendance.stamp(kLayer, "task-1", std::nullopt, "far", 10s);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(*stamp, host_wire::relay::StampAnswer(answer::Line{"second"}));
  ASSERT_EQ(second.asked.size(), 1u);
  EXPECT_EQ(second.asked[0].item, "task-1");
  EXPECT_EQ(second.asked[0].to, "far");
  EXPECT_TRUE(first.asked.empty());

  // The second one goes: the first attends again.
  attendance.release(2);
  EXPECT_EQ(attendance.stamp(kLayer, "task-2", "far", std::nullopt, 10s),
            host_wire::relay::StampAnswer(answer::Line{"first"}));
  // The null asker is not stored, since the connection lets go here. It was the last one, so the
  // layer itself leaves the map.
  attendance.attend(1, kLayer, false, false, nullptr);
  EXPECT_FALSE(attendance.attended(kLayer));
}

TEST(RelayAttendance, ALayerAttendedWithoutStampsIsAskedNothing) {
  RelayAttendance attendance;
  Desk desk{attendance, 1, answer::Hold{}, {}, {}};
  attendance.attend(1, kLayer, true, false, desk.asker());
  ASSERT_TRUE(attendance.attended(kLayer));
  EXPECT_FALSE(attendance.attended(kLayer)->stamps);
  EXPECT_FALSE(attendance.stamp(kLayer, "task-1", std::nullopt, "far", 10s));
  EXPECT_TRUE(desk.asked.empty());
}

TEST(RelayAttendance, AQuestionNobodyAnswersEndsAtItsLimitOrWithItsConnection) {
  RelayAttendance attendance;
  std::atomic<std::uint64_t> last_ask{0};
  attendance.attend(5, kLayer, true, true, [&](const host_wire::body::StampAsk& ask) {
    last_ask = ask.ask;
    return true;
  });
  // Runs the full 50 ms. Its question is erased on return, which is what makes the answer below a
  // late one.
  EXPECT_FALSE(attendance.stamp(kLayer, "task-1", std::nullopt, "far", 50ms));
  // An answer that comes late, or from another connection, answers nothing.
  const std::uint64_t first = last_ask;
  attendance.answer(5, first, answer::Plain{});
  std::jthread other([&] {
    while (last_ask == first) std::this_thread::sleep_for(1ms);
    // The question is filed before the asker sets last_ask, so it exists by now: this answer is
    // refused for coming from connection 6 and not 5, and the wait goes on until the release.
    attendance.answer(6, last_ask, answer::Plain{});
    attendance.release(5);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(attendance.stamp(kLayer, "task-2", std::nullopt, "far", 60s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "the connection's end ends the wait";
  EXPECT_FALSE(attendance.attended(kLayer));
}

TEST(RelayAttendance, AQuestionThatCannotBePutIsNotWaitedFor) {
  RelayAttendance attendance;
  attendance.attend(1, kLayer, true, true, [](const host_wire::body::StampAsk&) { return false; });
  const auto started = std::chrono::steady_clock::now();
  // The asker's false skips the wait altogether, so the 60 s limit is not spent.
  EXPECT_FALSE(attendance.stamp(kLayer, "task-1", std::nullopt, "far", 60s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

}  // namespace
}  // namespace korvaled::attendance
