#include "korvaled/relayer/desk_stamps.h"

#include <gtest/gtest.h>

#include <thread>

#include "korvaled/attendance/relay_attendance.h"

namespace korvaled::relayer {
namespace {

namespace stamp = bridge_core::relay::stamp;
namespace answer = host_wire::relay::stamp_answer;
using bridge_core::relay::Stamp;

const host_wire::bridge::LayerKey kLayer{"w", "c", "base"};

// The attending desktop answers each question with `reply` from a thread of
// its own.
struct AnsweringDesk {
  attendance::RelayAttendance attendance;
  host_wire::relay::StampAnswer reply = answer::Plain{};
  std::vector<std::jthread> threads;

  void attend() {
    attendance.attend(1, kLayer, true, true, [this](const host_wire::body::StampAsk& ask) {
      threads.emplace_back([this, ask] { attendance.answer(1, ask.ask, reply); });
      return true;
    });
  }
};

TEST(DeskStamps, EachCrossingIsStampedAsTheAttendingDesktopAnswers) {
  AnsweringDesk desk;
  desk.attend();
  Unanswered unanswered;
  DeskStamps stamps(desk.attendance, kLayer, unanswered);
  const std::pair<host_wire::relay::StampAnswer, Stamp> cases[] = {
      {answer::Line{"Sender is on far, branch main at 1a2b3c4."},
       stamp::Text{"Sender is on far, branch main at 1a2b3c4."}},
      {answer::Hold{}, stamp::Hold{}},
      {answer::Plain{}, stamp::None{}},
  };
  for (const auto& [reply, expected] : cases) {
    desk.reply = reply;
    EXPECT_EQ(stamps.stamp("task-1", std::nullopt, "far", 1000), expected);
  }
  EXPECT_TRUE(unanswered.empty());
}

// A desktop that does not answer holds the item, asked nothing more in the
// same pass, and lets it go unstamped after thirty seconds of the relay
// clock; the items that left the outboxes are forgotten.
TEST(DeskStamps, AnUnansweredQuestionHoldsTheItemForThirtySecondsAtMost) {
  attendance::RelayAttendance attendance;
  int asked = 0;
  attendance.attend(1, kLayer, true, true, [&](const host_wire::body::StampAsk&) {
    ++asked;
    return false;
  });
  Unanswered unanswered;
  {
    DeskStamps pass(attendance, kLayer, unanswered);
    EXPECT_EQ(pass.stamp("task-1", std::nullopt, "far", 1000), Stamp(stamp::Hold{}));
    EXPECT_EQ(pass.stamp("task-2", std::nullopt, "far", 1000), Stamp(stamp::Hold{}));
    EXPECT_EQ(asked, 1);
  }
  DeskStamps later(attendance, kLayer, unanswered);
  EXPECT_EQ(later.stamp("task-1", std::nullopt, "far", 1000 + kUnansweredMs - 1), Stamp(stamp::Hold{}));
  DeskStamps last(attendance, kLayer, unanswered);
  EXPECT_EQ(last.stamp("task-1", std::nullopt, "far", 1000 + kUnansweredMs), Stamp(stamp::None{}));
  const std::vector<std::string> seen{"task-2"};
  last.keep(seen);
  EXPECT_EQ(unanswered.size(), 1u);
  EXPECT_TRUE(unanswered.contains("task-2"));
}

}  // namespace
}  // namespace korvaled::relayer
