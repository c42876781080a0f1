#include "companion_client/sender_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace companion_client::seal {
namespace {

using companion_wire::Envelope;
using companion_wire::Message;

constexpr uint64_t kNow = 1'700'000'000'000;

Envelope from(std::optional<std::string> sender, std::string id, uint64_t at) {
  return Envelope{std::move(id), at, Message::Hello{"d"}, std::move(sender)};
}

// A device floods with more envelopes than a window holds, stamped as far
// ahead as the window lets it: only its own later frames meet the floor that
// leaves; a device stamping by a right clock goes on, and so does one that
// names no sender. Every frame of the flood is still refused again.
TEST(SenderWindows, AFloodRaisesOnlyTheFloodingSendersFloor) {
  SenderWindows windows;
  ASSERT_TRUE(windows.check(from("phone", "p-0", kNow), kNow));
  ASSERT_TRUE(windows.check(from(std::nullopt, "n-0", kNow), kNow));
  std::vector<Envelope> flood;
  for (size_t k = 0; k < kMaxEntries + 100; ++k) {
    flood.push_back(from("flood", fmt::format("f-{}", k), kNow + kMaxAheadMs - 1000 + k % 1000));
    ASSERT_TRUE(windows.check(flood.back(), kNow + k)) << k;
  }
  const uint64_t later = kNow + kMaxEntries + 100;
  ASSERT_NE(windows.window("flood")->floor_ms(), 0u);
  EXPECT_EQ(windows.check(from("flood", "f-late", kNow), later).error(), SealError::crowded());
  EXPECT_TRUE(windows.check(from("phone", "p-1", later), later));
  EXPECT_TRUE(windows.check(from(std::nullopt, "n-1", later), later));
  for (const Envelope& e : flood) EXPECT_FALSE(windows.check(e, later)) << e.id;
  // The same ids from another sender are other envelopes.
  EXPECT_TRUE(windows.check(from("phone", "f-3", later), later));
  EXPECT_EQ(windows.senders(), 3u);
}

// Senders name themselves, so they are bounded: past the bound a newcomer
// takes the place of a window with nothing left to guard at no cost, and
// otherwise of the fullest, whose newest stamp then bars newcomers. A sender
// that already has a window keeps it, and nothing accepted is accepted again.
TEST(SenderWindows, SendersPastTheBoundTakeAStaleWindowsPlaceOrTheFullests) {
  SenderWindows windows;
  ASSERT_TRUE(windows.check(from("old", "o-0", kNow - 200'000), kNow - 200'000));
  for (size_t k = 1; k < kMaxSenders; ++k) {
    ASSERT_TRUE(windows.check(from(fmt::format("s{}", k), fmt::format("s{}-0", k), kNow + k), kNow + k));
  }
  ASSERT_EQ(windows.senders(), kMaxSenders);
  // At kNow + 200 s "old" guards nothing the clock window lets in.
  const uint64_t t = kNow + 200'000;
  ASSERT_TRUE(windows.check(from("new", "n-0", t), t));
  EXPECT_EQ(windows.window("old"), nullptr);
  EXPECT_EQ(windows.dropped_ms(), 0u);

  // "s1" fills up; the next newcomer takes its place, and the stamps it held
  // are refused to senders without a window until they are five minutes old.
  std::vector<Envelope> s1;
  for (size_t k = 0; k < 20; ++k) {
    s1.push_back(from("s1", fmt::format("s1-{}", k + 1), t + k));
    ASSERT_TRUE(windows.check(s1.back(), t + k));
  }
  ASSERT_TRUE(windows.check(from("newer", "w-0", t + 100), t + 100));
  EXPECT_EQ(windows.window("s1"), nullptr);
  EXPECT_EQ(windows.dropped_ms(), t + 19);
  for (const Envelope& e : s1) EXPECT_EQ(windows.check(e, t + 200).error(), SealError::crowded()) << e.id;
  EXPECT_EQ(windows.check(from("another", "a-0", t + 19), t + 200).error(), SealError::crowded());
  EXPECT_TRUE(windows.check(from("s2", "s2-1", t + 19), t + 200)) << "a sender with a window goes on";
  EXPECT_TRUE(windows.check(from("another", "a-1", t + 20), t + 200));
  EXPECT_EQ(windows.senders(), kMaxSenders);
  // Five minutes on, the bar goes by itself.
  const uint64_t free = t + 19 + kClockWindowMs + 1;
  EXPECT_TRUE(windows.check(from("last", "l-0", free), free));
  EXPECT_EQ(windows.dropped_ms(), 0u);
}

TEST(SenderWindows, ASenderNameLongerThanAnIdMayBeIsRefused) {
  SenderWindows windows;
  EXPECT_TRUE(windows.check(from(std::string(kMaxIdBytes, 's'), "a", kNow), kNow));
  EXPECT_EQ(windows.check(from(std::string(kMaxIdBytes + 1, 's'), "b", kNow), kNow).error(), SealError::id_too_long());
  EXPECT_EQ(windows.senders(), 1u);
  // A frame the clock window refuses makes no window.
  EXPECT_EQ(windows.check(from("late", "c", kNow - kClockWindowMs - 1), kNow).error(), SealError::stale());
  EXPECT_EQ(windows.check(from("early", "d", kNow + kMaxAheadMs + 1), kNow).error(), SealError::ahead());
  EXPECT_EQ(windows.senders(), 1u);
}

// The kept text: the unnamed senders' window where older builds read it,
// each named sender's after; both older forms read as the unnamed window.
TEST(SenderWindows, KeptTextReadsBackAndOlderFormsReadAsTheUnnamedWindow) {
  SenderWindows windows;
  ASSERT_TRUE(windows.check(from(std::nullopt, "n", kNow), kNow));
  EXPECT_EQ(windows.to_text(), R"({"floor_ms":0,"entries":[{"id":"n","at_ms":1700000000000}]})");
  EXPECT_EQ(Replay::from_text(windows.to_text())->size(), 1u) << "what an older build reads";
  ASSERT_TRUE(windows.check(from("phone", "p", kNow + 1), kNow + 1));
  EXPECT_EQ(windows.to_text(),
            R"({"floor_ms":0,"entries":[{"id":"n","at_ms":1700000000000}],)"
            R"("senders":[{"sender":"phone","floor_ms":0,"entries":[{"id":"p","at_ms":1700000000001}]}]})");
  const auto again = SenderWindows::from_text(windows.to_text());
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, windows);
  SenderWindows copy = *again;
  EXPECT_EQ(copy.check(from("phone", "p", kNow + 1), kNow + 2).error(), SealError::replayed());
  EXPECT_EQ(copy.check(from(std::nullopt, "n", kNow), kNow + 2).error(), SealError::replayed());

  for (const std::string old :
       {R"([{"id":"n","at_ms":1700000000000}])", R"({"floor_ms":0,"entries":[{"id":"n","at_ms":1700000000000}]})"}) {
    auto read = SenderWindows::from_text(old);
    ASSERT_TRUE(read) << old;
    ASSERT_NE(read->window(""), nullptr) << old;
    EXPECT_EQ(read->window("")->size(), 1u) << old;
  }
  EXPECT_EQ(SenderWindows::from_text(R"({"floor_ms":0,"entries":[]})").value(), SenderWindows());
  for (const std::string bad : {"", "{}", R"({"floor_ms":0,"entries":[],"senders":[{"sender":"x"}]})",
                                R"({"floor_ms":0,"entries":[],"dropped_ms":-1})"}) {
    const auto read = SenderWindows::from_text(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error().kind(), SealError::Kind::NotAWindow) << bad;
  }
}

// A kept text past the bounds reads cut to them: the windows with the newest
// stamps stay, and what the others guarded is still refused.
TEST(SenderWindows, AKeptTextPastTheBoundsReadsBounded) {
  std::string senders;
  for (size_t k = 0; k < kMaxSenders + 3; ++k) {
    senders += fmt::format(R"({}{{"sender":"s{}","floor_ms":0,"entries":[{{"id":"i","at_ms":{}}}]}})",
                           k == 0 ? "" : ",", k, kNow + k);
  }
  senders += fmt::format(R"(,{{"sender":"{}","floor_ms":0,"entries":[]}})", std::string(kMaxIdBytes + 1, 'x'));
  auto read = SenderWindows::from_text(R"({"floor_ms":0,"entries":[],"senders":[)" + senders + "]}");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->senders(), kMaxSenders);
  EXPECT_EQ(read->window("s0"), nullptr);
  EXPECT_NE(read->window(fmt::format("s{}", kMaxSenders + 2)), nullptr);
  EXPECT_EQ(read->dropped_ms(), kNow + 2);
  EXPECT_EQ(read->check(from("s1", "i", kNow + 1), kNow + 10).error(), SealError::crowded());
  EXPECT_EQ(read->check(from("s5", "i", kNow + 5), kNow + 10).error(), SealError::replayed());
}

}  // namespace
}  // namespace companion_client::seal
