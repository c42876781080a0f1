#include "bridge_core/crossing/relay.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>

namespace bridge_core::relay {
namespace {

namespace hb = host_wire::bridge;
using Outcome = hb::ForwardOutcome;

// The id is copied into the delivery first and moved into the item last, so both carry the same
// one; moving it earlier would hand an emptied string to the other.
hb::OutboxItem task(std::string id, std::string to, std::string prompt = "do it") {
  hb::forwarded::Task body;
  body.delivery.id = id;
  body.delivery.prompt = std::move(prompt);
  return {std::move(id), std::move(to), 1, body};
}

// The author flag of the result keeps its default here; a test that needs by_korvale set reaches
// into the body afterwards.
hb::OutboxItem result(std::string id, std::string to, std::string content = "") {
  hb::forwarded::Result body;
  body.result.content = std::move(content);
  return {std::move(id), std::move(to), 1, body};
}

// A request has neither prompt nor result text, so it stands for the items a pass carries without
// asking the stamper.
hb::OutboxItem request(std::string id, std::string to) { return {std::move(id), std::move(to), 1, hb::forwarded::Request{}}; }

// With true the destination says it had the item already: the origin is still acknowledged, but no
// crossing is reported.
Outcome accepted(bool duplicate = false) { return hb::outcome::Accepted{duplicate}; }
// Only the reason is given, which makes this the ordinary retry that runs the give-up clock. The
// retry meant for another home needs a second value of true and is spelled out where it is used.
Outcome retry(std::string why) { return hb::outcome::Retry{std::move(why)}; }
Outcome rejected(std::string why) { return hb::outcome::Rejected{std::move(why)}; }

// A machine's bridge: an outbox that loses acknowledged and rejected items,
// and a scripted answer to every forward (accepted when none is given).
class ScriptedPort final : public RelayPort {
 public:
  std::vector<hb::OutboxItem> items;
  std::optional<std::string> outbox_error;
  // While set, ack fails before it records or removes anything, so the item stays in the outbox
  // and is offered again, just as when the connection drops after a delivery.
  std::optional<std::string> ack_error;
  std::optional<std::string> reject_error;
  // An unexpected text stands for a machine that could not be reached; a Retry is an answer from
  // one that could. Passes treat the two differently, so a script must pick the right one.
  std::function<std::expected<Outcome, std::string>(const hb::OutboxItem&)> answer;
  bool mine = true;

  std::vector<std::pair<std::string, hb::OutboxItem>> received;  // (from_host, item)
  std::vector<std::string> acked;
  std::vector<std::pair<std::string, std::string>> rejections;
  int mine_asked = 0;

  std::expected<std::vector<hb::OutboxItem>, std::string> outbox() override {
    if (outbox_error) return std::unexpected(*outbox_error);
    // Returns a copy, so drop can shrink the outbox while the caller is still walking the list it
    // was given.
    return items;
  }
  std::expected<Outcome, std::string> forward(const std::string& from_host, hb::OutboxItem item) override {
    // Recorded before the answer is worked out, so received counts offers, not deliveries: an item
    // that is retried twice appears twice. The item is copied because the script still reads it.
    received.emplace_back(from_host, item);
    if (answer) return answer(item);
    return accepted();
  }
  std::expected<void, std::string> ack(const std::string& id) override {
    if (ack_error) return std::unexpected(*ack_error);
    acked.push_back(id);
    drop(id);
    return {};
  }
  std::expected<void, std::string> reject(const std::string& id, const std::string& reason) override {
    if (reject_error) return std::unexpected(*reject_error);
    rejections.emplace_back(id, reason);
    drop(id);
    return {};
  }
  bool still_mine() override {
    ++mine_asked;
    return mine;
  }
  std::vector<std::string> received_ids() const {
    std::vector<std::string> ids;
    for (const auto& [from, item] : received) ids.push_back(item.id);
    return ids;
  }

 private:
  // Removes every item with this id; an id that is not in the outbox changes nothing.
  void drop(const std::string& id) {
    std::erase_if(items, [&](const hb::OutboxItem& item) { return item.id == id; });
  }
};

class LineStamper final : public Stamper {
 public:
  std::string line = "stamped";
  // Keys listed here are answered with Hold instead of a text, which makes the pass keep the item
  // back without offering it.
  std::set<std::string> hold;
  // Filled before the hold check, so held keys show up too, in the order they were asked for.
  std::vector<std::string> asked;
  // Empty optional means keep was never called, which differs from a call with no keys: a pass
  // that must not prune leaves it unset.
  std::optional<std::vector<std::string>> kept;
  Stamp stamp(std::string_view key, const Host&, const Host&, uint64_t) override {
    asked.emplace_back(key);
    if (hold.contains(std::string(key))) return stamp::Hold{};
    return stamp::Text{line};
  }
  // A second call replaces the earlier list, so after several passes only the last one can be
  // seen.
  void keep(std::span<const std::string> keys) override { kept.emplace(keys.begin(), keys.end()); }
};

// Throws std::bad_variant_access when the item is not a task, so a mix-up of kinds fails the test
// instead of comparing the wrong text.
std::string prompt_of(const hb::OutboxItem& item) { return std::get<hb::forwarded::Task>(item.body).delivery.prompt; }

TEST(RelayRoute, LocalAddressHasNoDestinationAndTheOwnMachineIsLocal) {
  // The extra parentheses keep the commas inside the braces from being taken as separators of the
  // macro's arguments.
  EXPECT_EQ(route(std::nullopt, "gpu"), (std::pair<Host, std::string>{"gpu", "local"}));
  EXPECT_EQ(route("gpu", "local"), (std::pair<Host, std::string>{std::nullopt, "gpu"}));
  EXPECT_EQ(route("gpu", "lab"), (std::pair<Host, std::string>{"lab", "gpu"}));
}

TEST(RelayAddLine, TheLineIsAddedOnceOnALineOfItsOwn) {
  // Text that already ends in a newline gets no second one, and "a note here" shows that the line
  // counts as present wherever it occurs, even in the middle of another line.
  struct Case {
    std::string text, expected;
  } cases[] = {{"", "note"}, {"work", "work\nnote"}, {"work\n", "work\nnote"}, {"work\nnote", "work\nnote"},
               {"a note here", "a note here"}};
  // Each case is taken by value because add_line changes the text in place.
  for (auto c : cases) {
    add_line(c.text, "note");
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(RelayBackoff, DelaysDoubleToThirtySecondsAndTheReasonIsKept) {
  Backoff backoff;
  uint64_t now = 0;
  // Doubling 16000 would give 32000, which is cut to the longest delay of 30000, and there it
  // stays.
  const uint64_t expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (uint64_t delay : expected) {
    // Only the first round, at time 0, brings a reason. The later ones pass none, and must neither
    // wipe "busy" nor move the start of the give-up clock.
    backoff.later("t", now, now == 0 ? std::optional<std::string>("busy") : std::nullopt);
    ASSERT_NE(backoff.find("t"), nullptr);
    EXPECT_EQ(backoff.find("t")->delay, delay);
    EXPECT_FALSE(backoff.ready("t", now + delay - 1));
    EXPECT_TRUE(backoff.ready("t", now + delay));
    now += delay;
  }
  EXPECT_EQ(backoff.find("t")->reason, "busy");
  EXPECT_EQ(backoff.find("t")->since, 0u);
}

TEST(RelayBackoff, OnlyARetryWithAReasonStartsTheGiveUpClock) {
  Backoff backoff;
  backoff.later("t", 5'000, std::nullopt);
  EXPECT_EQ(backoff.given_up("t", 5'000 + 3'600'000), std::nullopt);
  // The clock starts at 10,000, not at the earlier call without a reason: at 609,999 the item is
  // still kept, at 610,000 it is given up.
  backoff.later("t", 10'000, "full");
  EXPECT_EQ(backoff.given_up("t", 10'000 + 599'999), std::nullopt);
  EXPECT_EQ(backoff.given_up("t", 10'000 + 600'000), "not delivered after 10 minutes: full");
  backoff.done("t");
  // An id without a wait counts as ready at any time. Before done, this one was not due until
  // 12,000.
  EXPECT_TRUE(backoff.ready("t", 0));
}

// With no ports no outbox can have failed, so the empty list of live ids is taken as complete: the
// wait goes although it is not yet due, and keep is called with no keys.
TEST(RelayPass, AnEmptyPortListPrunesEveryWaitAndReportsNothing) {
  Backoff backoff;
  backoff.later("old", 0, "x");
  LineStamper stamper;
  EXPECT_EQ(relay_once_stamped({}, backoff, stamper, 100), Pass{});
  EXPECT_EQ(backoff.size(), 0u);
  EXPECT_EQ(stamper.kept, std::vector<std::string>{});
}

TEST(RelayPass, ItemsCrossToTheirDestinationAndLeaveTheOrigin) {
  ScriptedPort local, gpu, lab;
  // The mix covers a text that gets the stamp on a new line, a result without content and a
  // request, bound for two different machines.
  local.items = {task("t1", "gpu", "fix it"), result("r1", "lab"), request("q1", "gpu")};
  gpu.items = {result("r2", "local", "done")};
  const PortEntry ports[] = {{std::nullopt, &local}, {"gpu", &gpu}, {"lab", &lab}};
  Backoff backoff;
  LineStamper stamper;

  const Pass pass = relay_once_stamped(ports, backoff, stamper, 0);
  EXPECT_EQ(pass.moved, 4u);
  EXPECT_EQ(pass.deferred, 0u);
  EXPECT_EQ(gpu.received_ids(), (std::vector<std::string>{"t1", "q1"}));
  EXPECT_EQ(gpu.received[0].first, "local");
  EXPECT_EQ(prompt_of(gpu.received[0].second), "fix it\nstamped");
  EXPECT_EQ(local.received_ids(), std::vector<std::string>{"r2"});
  EXPECT_EQ(local.received[0].first, "gpu");
  EXPECT_EQ(std::get<hb::forwarded::Result>(local.received[0].second.body).result.content, "done\nstamped");
  // Requests are neither stamped nor counted as crossings.
  EXPECT_EQ(stamper.asked, (std::vector<std::string>{"t1", "r1", "r2"}));
  // An empty host is the machine that runs the pass, unlike the origin given to forward, which is
  // the word "local". The order follows the ports, then each outbox.
  EXPECT_EQ(pass.crossed, (std::vector<Crossed>{{"t1", std::nullopt, "gpu", CrossedKind::Task},
                                                {"r1", std::nullopt, "lab", CrossedKind::Result},
                                                {"r2", "gpu", std::nullopt, CrossedKind::Result}}));
  EXPECT_TRUE(local.items.empty());
  EXPECT_TRUE(gpu.items.empty());
  // Every id that was read is kept, the request q1 included, although the stamper was never asked
  // about it.
  EXPECT_EQ(stamper.kept, (std::vector<std::string>{"t1", "r1", "q1", "r2"}));

  // Nothing is delivered twice: the next pass finds empty outboxes.
  const Pass again = relay_once_stamped(ports, backoff, stamper, 10);
  // Comparing with a default Pass checks all of its fields at once, so a stray problem or counter
  // fails here too.
  EXPECT_EQ(again, Pass{});
  EXPECT_EQ(gpu.received.size(), 2u);
  EXPECT_EQ(lab.received.size(), 1u);
}

TEST(RelayPass, UnroutableItemsAreDeferredAndBlockNobody) {
  ScriptedPort local, gpu;
  // The first item is addressed to the machine it was read from, the second to one without a port.
  // Both count as deferred and neither as a problem, and t1 behind them still goes.
  local.items = {task("own", "local"), task("lost", "nowhere"), task("t1", "gpu")};
  const PortEntry ports[] = {{std::nullopt, &local}, {"gpu", &gpu}};
  Backoff backoff;
  NoStamp none;
  const Pass pass = relay_once_stamped(ports, backoff, none, 0);
  EXPECT_EQ(pass.deferred, 2u);
  EXPECT_EQ(pass.moved, 1u);
  EXPECT_EQ(gpu.received_ids(), std::vector<std::string>{"t1"});
  EXPECT_TRUE(pass.problems.empty());
}

// Once an item to a machine is held back, later items of that outbox to the
// same machine wait; items to other machines go on.
TEST(RelayPass, AHeldBackItemKeepsLaterItemsToTheSameMachineInOrder) {
  // The two numbers tell the causes apart: an unreachable machine is a problem but not a failed
  // retry, an answered retry is the reverse, and an item held by the stamper or not yet due is
  // neither.
  struct Case {
    const char* name;
    std::function<void(ScriptedPort& m, LineStamper& s, Backoff& b)> setup;
    uint32_t failed;
    size_t problems;
  } cases[] = {
      {"unreachable", [](ScriptedPort& m, LineStamper&, Backoff&) {
         m.answer = [](const hb::OutboxItem&) -> std::expected<Outcome, std::string> {
           return std::unexpected("timed out");
         };
       }, 0, 1},
      {"retry", [](ScriptedPort& m, LineStamper&, Backoff&) {
         m.answer = [](const hb::OutboxItem&) -> std::expected<Outcome, std::string> { return retry("busy"); };
       }, 1, 0},
      {"stamper holds", [](ScriptedPort&, LineStamper& s, Backoff&) { s.hold = {"a1"}; }, 0, 0},
      {"not yet due", [](ScriptedPort&, LineStamper&, Backoff& b) { b.later("a1", 0, "busy"); }, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPort local, m, n;
    local.items = {task("a1", "m"), task("a2", "m"), task("b1", "n")};
    LineStamper stamper;
    Backoff backoff;
    c.setup(m, stamper, backoff);
    const PortEntry ports[] = {{std::nullopt, &local}, {"m", &m}, {"n", &n}};
    const Pass pass = relay_once_stamped(ports, backoff, stamper, 500);
    // The first two cases offer a1 once, the last two offer nothing; a2 must not arrive in any of
    // them.
    EXPECT_LE(m.received.size(), 1u);
    for (const auto& [from, item] : m.received) EXPECT_EQ(item.id, "a1");
    EXPECT_EQ(n.received_ids(), std::vector<std::string>{"b1"});
    EXPECT_EQ(pass.deferred, 2u);
    EXPECT_EQ(pass.moved, 1u);
    EXPECT_EQ(pass.failed, c.failed);
    EXPECT_EQ(pass.problems.size(), c.problems);
    if (c.problems) {
      EXPECT_EQ(pass.problems[0], (Problem{"m", "timed out"}));
    }
    EXPECT_EQ(local.items.size(), 2u);
  }
}

TEST(RelayPass, RetriesComeAtOneTwoFourUpToThirtySecondsAndGiveUpAfterTenMinutes) {
  ScriptedPort local, gpu;
  local.items = {task("t1", "gpu")};
  int answers = 0;
  gpu.answer = [&](const hb::OutboxItem&) -> std::expected<Outcome, std::string> {
    // Numbering the answers lets the end of the test check that the rejection quotes the newest
    // reason, not the first.
    return retry("busy " + std::to_string(++answers));
  };
  const PortEntry ports[] = {{std::nullopt, &local}, {"gpu", &gpu}};
  Backoff backoff;
  NoStamp none;

  // A pass every 500 ms for eleven minutes: the item is offered only when due.
  std::vector<uint64_t> offered_at;
  // Stops as soon as the item leaves the outbox; the upper bound only keeps a schedule that never
  // gives up from looping forever.
  for (uint64_t now = 0; now <= 660'000 && !local.items.empty(); now += 500) {
    const size_t before = gpu.received.size();
    relay_once_stamped(ports, backoff, none, now);
    if (gpu.received.size() > before) offered_at.push_back(now);
  }
  std::vector<uint64_t> gaps;
  for (size_t i = 1; i < offered_at.size(); ++i) gaps.push_back(offered_at[i] - offered_at[i - 1]);
  ASSERT_GE(gaps.size(), 8u);
  EXPECT_EQ(std::vector<uint64_t>(gaps.begin(), gaps.begin() + 8),
            (std::vector<uint64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
  // The first retry at or after ten minutes rejects it with its own reason.
  EXPECT_GE(offered_at.back(), 600'000u);
  EXPECT_LT(offered_at.back(), 630'000u);
  ASSERT_EQ(local.rejections.size(), 1u);
  EXPECT_EQ(local.rejections[0],
            (std::pair<std::string, std::string>{"t1", "not delivered after 10 minutes: busy " + std::to_string(answers)}));
  EXPECT_TRUE(local.acked.empty());
  EXPECT_EQ(backoff.size(), 0u);
}

// A result meant for another home of the canvas is left where it is: never
// given up, offered again less and less often, and the items behind it to
// the same machine still go.
TEST(RelayPass, AnItemForAnotherHomeIsKeptForItAndHoldsNothingUp) {
  ScriptedPort local, gpu;
  gpu.items = {result("result:theirs", "local"), result("result:ours", "local")};
  local.answer = [](const hb::OutboxItem& item) -> std::expected<Outcome, std::string> {
    // The true marks the retry as meant for another home, which is what spares it the give-up
    // clock and lets the next item pass.
    if (item.id == "result:theirs") return Outcome(hb::outcome::Retry{"task theirs was not sent from here", true});
    return accepted();
  };
  const PortEntry ports[] = {{std::nullopt, &local}, {"gpu", &gpu}};
  Backoff backoff;
  NoStamp none;
  std::vector<uint64_t> offered_at;
  // An hour is six times the give-up limit, so an item wrongly put on that clock would have been
  // rejected by the end.
  for (uint64_t now = 0; now <= 3'600'000; now += 500) {
    const size_t before = local.received.size();
    const Pass pass = relay_once_stamped(ports, backoff, none, now);
    // Both results can arrive in one pass, so every new entry is looked at, not just the last.
    for (size_t i = before; i < local.received.size(); ++i) {
      if (local.received[i].second.id == "result:theirs") offered_at.push_back(now);
    }
    // The item for the other home comes first in the outbox, so the one moved item must have got
    // past it.
    if (now == 0) {
      EXPECT_EQ(pass.moved, 1u);
      EXPECT_EQ(pass.elsewhere, 1u);
      EXPECT_EQ(pass.failed, 0u);
    }
  }
  EXPECT_EQ(gpu.acked, std::vector<std::string>{"result:ours"});
  EXPECT_TRUE(gpu.rejections.empty());
  EXPECT_EQ(gpu.items.size(), 1u);
  ASSERT_GE(offered_at.size(), 8u);
  std::vector<uint64_t> gaps;
  for (size_t i = 1; i < 8; ++i) gaps.push_back(offered_at[i] - offered_at[i - 1]);
  EXPECT_EQ(gaps, (std::vector<uint64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
}

TEST(RelayPass, AnUnreachableMachineIsRetriedEveryThirtySecondsAndNeverGivenUp) {
  ScriptedPort local, gpu;
  local.items = {task("t1", "gpu")};
  gpu.answer = [](const hb::OutboxItem&) -> std::expected<Outcome, std::string> {
    return std::unexpected("connection refused");
  };
  const PortEntry ports[] = {{std::nullopt, &local}, {"gpu", &gpu}};
  Backoff backoff;
  NoStamp none;
  for (uint64_t now = 0; now <= 3'600'000; now += 500) relay_once_stamped(ports, backoff, none, now);
  EXPECT_EQ(local.items.size(), 1u);
  EXPECT_TRUE(local.rejections.empty());
  EXPECT_EQ(backoff.find("t1")->delay, 30'000u);
  // A failed call brings no reason, so the clock never starts; the delay still grows to its limit.
  EXPECT_EQ(backoff.find("t1")->since, std::nullopt);
}

TEST(RelayPass, AcceptedDuplicatesAreAcknowledgedWithoutACrossing) {
  ScriptedPort local, gpu;
  local.items = {task("t1", "gpu")};
  gpu.answer = [](const hb::OutboxItem&) -> std::expected<Outcome, std::string> { return accepted(true); };
  const PortEntry ports[] = {{std::nullopt, &local}, {"gpu", &gpu}};
  Backoff backoff;
  NoStamp none;
  const Pass pass = relay_once_stamped(ports, backoff, none, 0);
  // Counted as moved because the origin is rid of the item, even though nothing new arrived.
  EXPECT_EQ(pass.moved, 1u);
  EXPECT_TRUE(pass.crossed.empty());
  EXPECT_EQ(local.acked, std::vector<std::string>{"t1"});
}

TEST(RelayPass, ARejectionReachesTheOriginWithItsReason) {
  ScriptedPort local, gpu;
  local.items = {task("t1", "gpu"), task("t2", "gpu")};
  gpu.answer = [](const hb::OutboxItem& item) -> std::expected<Outcome, std::string> {
    if (item.id == "t1") return rejected("no such agent");
    return accepted();
  };
  const PortEntry ports[] = {{std::nullopt, &local}, {"gpu", &gpu}};
  Backoff backoff;
  NoStamp none;
  const Pass pass = relay_once_stamped(ports, backoff, none, 0);
  EXPECT_EQ(pass.rejected, 1u);
  // Unlike a retry, a rejection settles the item, so t2 behind it to the same machine goes in the
  // same pass.
  EXPECT_EQ(pass.moved, 1u);
  EXPECT_EQ(local.rejections, (std::vector<std::pair<std::string, std::string>>{{"t1", "no such agent"}}));
}

TEST(RelayPass, AFailedAcknowledgementIsAProblemOfTheOriginAndBlocksNobody) {
  ScriptedPort local, gpu;
  local.items = {task("t1", "gpu"), task("t2", "gpu")};
  local.ack_error = "bridge gone";
  const PortEntry ports[] = {{std::nullopt, &local}, {"gpu", &gpu}};
  Backoff backoff;
  NoStamp none;
  const Pass pass = relay_once_stamped(ports, backoff, none, 0);
  EXPECT_EQ(gpu.received_ids(), (std::vector<std::string>{"t1", "t2"}));
  // Both items were delivered, yet they count as deferred because they are still in the outbox.
  // The problem is listed once per item, without merging equal texts.
  EXPECT_EQ(pass.deferred, 2u);
  EXPECT_EQ(pass.problems, (std::vector<Problem>{{std::nullopt, "bridge gone"}, {std::nullopt, "bridge gone"}}));
}

// The far machine took a result, and its origin went before the ack: the
// crossing is told of in that pass, and not again when the origin offers it
// once more and the destination calls it a duplicate.
TEST(RelayPass, AnItemAcceptedWhoseAckFailsCrossedOnceAndOnlyOnce) {
  ScriptedPort local, gpu;
  gpu.items = {result("result:t1", "local")};
  gpu.ack_error = "connection closed";
  const PortEntry ports[] = {{std::nullopt, &local}, {"gpu", &gpu}};
  Backoff backoff;
  NoStamp none;
  const Pass pass = relay_once_stamped(ports, backoff, none, 0);
  EXPECT_EQ(pass.crossed, (std::vector<Crossed>{{"result:t1", "gpu", std::nullopt, CrossedKind::Result}}));
  EXPECT_EQ(pass.moved, 0u);
  EXPECT_EQ(pass.deferred, 1u);

  gpu.ack_error.reset();
  local.answer = [](const hb::OutboxItem&) -> std::expected<Outcome, std::string> { return accepted(true); };
  // Only 10 ms later the item is offered again: a failed ack puts it on no retry schedule, where
  // the first delay would be 1000.
  const Pass again = relay_once_stamped(ports, backoff, none, 10);
  EXPECT_EQ(again.moved, 1u);
  EXPECT_TRUE(again.crossed.empty());
  EXPECT_EQ(local.received_ids(), (std::vector<std::string>{"result:t1", "result:t1"}));
  EXPECT_TRUE(gpu.items.empty());
}

TEST(RelayPass, AFailedOutboxKeepsEveryScheduleAndSkipsKeep) {
  ScriptedPort local, gpu;
  local.items = {task("t1", "gpu")};
  gpu.outbox_error = "timed out waiting for korvaled";
  const PortEntry ports[] = {{std::nullopt, &local}, {"gpu", &gpu}};
  Backoff backoff;
  backoff.later("far-item", 0, "busy");
  LineStamper stamper;
  const Pass pass = relay_once_stamped(ports, backoff, stamper, 5'000);
  // Only reading gpu's outbox failed; an item addressed to gpu is still forwarded to it.
  EXPECT_EQ(pass.moved, 1u);
  EXPECT_EQ(pass.problems, (std::vector<Problem>{{"gpu", "timed out waiting for korvaled"}}));
  // The wait may belong to an item in the outbox that could not be read, so its absence from the
  // ids seen proves nothing and pruning has to be left out.
  EXPECT_NE(backoff.find("far-item"), nullptr);
  EXPECT_EQ(stamper.kept, std::nullopt);
}

TEST(RelayPass, ALayerThatIsNoLongerMineStopsBeforeTheFirstForward) {
  ScriptedPort local, gpu;
  local.items = {task("t1", "gpu"), task("t2", "gpu")};
  local.mine = false;
  const PortEntry ports[] = {{std::nullopt, &local}, {"gpu", &gpu}};
  Backoff backoff;
  backoff.later("gone", 0, "x");
  LineStamper stamper;
  const Pass pass = relay_once_stamped(ports, backoff, stamper, 0);
  EXPECT_TRUE(pass.yielded);
  // The pass ends at t1, so t2 is not even counted.
  EXPECT_EQ(pass.deferred, 1u);
  EXPECT_TRUE(gpu.received.empty());
  // No outbox holds this id, but a pass that yields leaves the schedule as it was.
  EXPECT_NE(backoff.find("gone"), nullptr);
  EXPECT_EQ(stamper.kept, std::nullopt);
}

TEST(RelayPass, EachAttemptIsStampedAnewWithoutChangingTheKeptItem) {
  ScriptedPort local, gpu;
  local.items = {task("t1", "gpu", "")};
  gpu.answer = [](const hb::OutboxItem&) -> std::expected<Outcome, std::string> { return retry("later"); };
  const PortEntry ports[] = {{std::nullopt, &local}, {"gpu", &gpu}};
  Backoff backoff;
  LineStamper stamper;
  relay_once_stamped(ports, backoff, stamper, 0);
  // The retry at 0 set a delay of 1000, so this is the earliest time at which a second offer is
  // made.
  relay_once_stamped(ports, backoff, stamper, 1'000);
  ASSERT_EQ(gpu.received.size(), 2u);
  EXPECT_EQ(prompt_of(gpu.received[0].second), "stamped");
  EXPECT_EQ(prompt_of(gpu.received[1].second), "stamped");
  // This is the check that counts: since a line already present is not added again, a stamp left
  // in the kept item would not show in the second offer.
  EXPECT_EQ(prompt_of(local.items[0]), "");
}

// A failure Korvale wrote for a task (its recipient's terminal ended, say)
// is no work of its sender's: it crosses home unstamped, and unasked; a
// result the recipient reported is stamped as before.
TEST(RelayPass, AFailureKorvaleWroteCrossesUnstamped) {
  ScriptedPort gpu, local;
  auto korvales = result("result:t1", "local", "B's terminal ended before it reported a result; send the task again");
  std::get<hb::forwarded::Result>(korvales.body).result.by_korvale = true;
  gpu.items = {korvales, result("result:t2", "local", "42")};
  const PortEntry ports[] = {{std::nullopt, &local}, {"gpu", &gpu}};
  Backoff backoff;
  LineStamper stamper;
  relay_once_stamped(ports, backoff, stamper, 0);
  ASSERT_EQ(local.received.size(), 2u);
  EXPECT_EQ(std::get<hb::forwarded::Result>(local.received[0].second.body).result.content,
            "B's terminal ended before it reported a result; send the task again");
  EXPECT_EQ(std::get<hb::forwarded::Result>(local.received[1].second.body).result.content, "42\nstamped");
  // The stamper is not consulted at all for the first result, so it has no chance to hold it back
  // either.
  EXPECT_EQ(stamper.asked, std::vector<std::string>{"result:t2"});
}

}  // namespace
}  // namespace bridge_core::relay
