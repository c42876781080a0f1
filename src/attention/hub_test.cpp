/*
 * Publishes hand-made events to a hub and checks its three outputs: the journal through
 * `journal_since`, the channels through `drain`, and the statistics through a sink that records
 * each call. No tracker takes part, so the times are whatever a test passes in.
 */
#include "attention/hub.h"

#include <gtest/gtest.h>

#include <string>

namespace attention {
namespace {

Event status(State state, std::uint64_t since, std::optional<std::string> reason = std::nullopt) {
  return event::StatusChanged{Status{state, std::move(reason), Source::Hook, 95, since}};
}

// Takes what is queued and stops at the first empty read, so it never blocks; a second call
// returns only what came since.
std::vector<AttentionUpdate> drain(sys::Channel<AttentionUpdate>& channel) {
  std::vector<AttentionUpdate> out;
  while (auto update = channel.try_recv()) out.push_back(std::move(*update));
  return out;
}

struct RecordingStats : StatsSink {
  std::vector<std::pair<std::string, std::vector<Event>>> calls;
  void attention(std::string_view peer, std::span<const Event> events) override {
    // Copies the events, as the span only borrows the publisher's batch.
    calls.emplace_back(std::string(peer), std::vector<Event>(events.begin(), events.end()));
  }
};

TEST(AttentionHub, JournalKeepsNotableStatusesOnceEach) {
  AttentionHub hub;
  hub.publish("a", {status(State::TurnDone, 10)});
  hub.publish("a", {status(State::TurnDone, 10)});  // the same status again
  hub.publish("b", {status(State::TurnDone, 20)});
  hub.publish("a", {status(State::TurnDone, 10)});  // a's newest entry still matches
  hub.publish("a", {status(State::TurnDone, 30)});
  // None of these four states is notable, so the batch must leave no entry.
  hub.publish("a", {status(State::Running, 40), status(State::Idle, 41), status(State::Starting, 42),
                    status(State::Disconnected, 43)});
  hub.publish("a", {status(State::NeedsInput, 50), status(State::NeedsApproval, 51), status(State::Exited, 52),
                    status(State::Failed, 53)});
  // Seven entries remain: a at 10, b at 20, a at 30, and the four waiting or ended states at 50 to
  // 53. The two repeats of a at 10 are dropped, the second although b's entry lies in between.
  const auto all = hub.journal_since(0);
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[0], (JournalEntry{10, "a", State::TurnDone, std::nullopt}));
  EXPECT_EQ(all[1].peer_id, "b");
  EXPECT_EQ(all[2].at_ms, 30u);
  EXPECT_EQ(all[6].state, State::Failed);
  EXPECT_EQ(hub.journal_since(51).size(), 3u);  // at or after
  EXPECT_TRUE(hub.journal_since(54).empty());
}

TEST(AttentionHub, JournalHoldsTheLast1000AndCutsReasons) {
  AttentionHub hub;
  std::string reason;
  for (int i = 0; i < 250; ++i) reason += "\u00E9";
  hub.publish("p", {status(State::NeedsInput, 0, reason)});
  // The character takes two bytes in UTF-8, so the limit of 200 characters leaves 400 bytes of the
  // 500.
  EXPECT_EQ(hub.journal_since(0).front().reason, reason.substr(0, 400));
  // With the entry above this makes 1,001, one more than the journal holds.
  for (std::uint64_t i = 1; i <= 1'000; ++i) hub.publish("p", {status(State::TurnDone, i)});
  const auto all = hub.journal_since(0);
  ASSERT_EQ(all.size(), 1'000u);
  EXPECT_EQ(all.front().at_ms, 1u);  // the first entry went
  EXPECT_EQ(all.back().at_ms, 1'000u);
}

TEST(AttentionHub, SubscribersGetEveryUpdateButNoPrompts) {
  AttentionHub hub;
  auto early = sys::make_channel<AttentionUpdate>();
  auto gone = sys::make_channel<AttentionUpdate>();
  auto late = sys::make_channel<AttentionUpdate>();
  hub.publish("w:c:1", {event::Bell{}});  // before anybody listened
  hub.subscribe(early);
  hub.subscribe(gone);
  hub.subscribe(late);
  // Closed between two open channels, to show that dropping it does not keep the update from the
  // one after it.
  gone->close();
  auto stats = std::make_shared<RecordingStats>();
  hub.set_stats(stats);
  hub.set_stats(std::make_shared<RecordingStats>());  // the first stays

  hub.publish("w:c:1", {event::Prompt{std::nullopt}});
  // Also shows that the Bell published before subscribing is not delivered later.
  EXPECT_TRUE(drain(*early).empty());
  // One call, for the Prompt: the sink was set after the Bell.
  EXPECT_EQ(stats->calls.size(), 1u);

  const std::string reason(250, 'r');
  hub.publish("w:c:1", {event::Session{"s"}, status(State::NeedsInput, 5, reason), event::Bell{}});
  const auto got = drain(*early);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (AttentionUpdate{"w:c:1", event::Session{"s"}}));
  EXPECT_EQ(std::get<event::StatusChanged>(got[1].event).status.reason, reason);  // whole, unlike the journal
  EXPECT_EQ(drain(*late), got);
  EXPECT_EQ(stats->calls.size(), 2u);

  hub.publish("w:c:1", {});  // nothing at all
  EXPECT_EQ(stats->calls.size(), 2u);
}

}  // namespace
}  // namespace attention
