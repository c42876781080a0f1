#include "korvaled/terminals/terminal.h"

#include <gtest/gtest.h>

#include "korvaled/testing/terminal_desk.h"

namespace korvaled::terminals {
namespace {

using testing::Desk;
namespace terminal = host_wire::terminal;

// Counts what attention is fed.
class CountingTracker : public AttentionTracker {
 public:
  explicit CountingTracker(std::vector<Observation>* seen) : seen_(seen) {}
  void observe(std::span<const Observation> o, std::uint64_t) override {
    seen_->insert(seen_->end(), o.begin(), o.end());
  }
  AttentionKind kind() const override { return AttentionKind::Shell; }
  void set_kind(AttentionKind) override {}

 private:
  std::vector<Observation>* seen_;
};

std::shared_ptr<Terminal> make_terminal(std::vector<Observation>* seen, size_t budget = ring::kDefaultBudget) {
  Terminal::Setup setup;
  setup.id = 9;
  setup.peer_id = "w:c:9";
  setup.ring_budget = budget;
  setup.tracker = std::make_unique<CountingTracker>(seen);
  return std::make_shared<Terminal>(std::move(setup));
}

std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Terminal, LargeOutputIsCutIntoBoundedRecordsButObservedOnce) {
  std::vector<Observation> seen;
  auto shared = make_terminal(&seen);
  Desk desk;
  desk.attach(*shared, 1);
  shared->output(span_of(std::string(100000, 'a')));
  shared->wait_fed();
  ASSERT_EQ(desk.take_until([](Desk& d) { return d.live.size() == 2; }), true);
  EXPECT_EQ(desk.live[0].sequence, 1u);
  EXPECT_EQ(std::get<terminal::event::Output>(desk.live[0].event).bytes.size(), 65536u);
  EXPECT_EQ(desk.live[1].sequence, 2u);
  EXPECT_EQ(std::get<terminal::event::Output>(desk.live[1].event).bytes.size(), 34464u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(std::get<observe::Output>(seen[0]).bytes, 100000u);
  EXPECT_EQ(shared->with_model([](term::TerminalModel& m) { return m.screen_text().size(); }), 80u * 24u + 23u);
}

TEST(Terminal, EventsBeforeTheSessionIsSetAreKeptForTheFirstAttach) {
  std::vector<Observation> seen;
  auto shared = make_terminal(&seen);
  // A terminal that asks for the cursor position before its session is
  // stored: the output is kept (the answer waits for the session).
  shared->output(span_of("\x1b[6nhi\a"));
  shared->exited(1, false);
  shared->wait_fed();
  EXPECT_EQ(shared->write({'x'}, false).error().text(), "PTY session is not running");

  Desk desk;
  const auto attached = desk.attach(*shared, 5);
  EXPECT_EQ(attached.earliest_retained, 1u);
  EXPECT_EQ(attached.last_sequence, 3u);
  const auto records = desk.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].event, TerminalEvent(terminal::event::Output{host_wire::Bytes("\x1b[6nhi\a")}));
  EXPECT_EQ(records[1].event, TerminalEvent(terminal::event::Bell{}));
  EXPECT_EQ(records[2].event, TerminalEvent(terminal::event::Exited{TerminalStatus{terminal::status::Failed{1}}}));
  EXPECT_EQ(shared->status(), TerminalStatus(terminal::status::Failed{1}));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<observe::Bell>(seen[1]));
  EXPECT_TRUE(std::holds_alternative<observe::Exit>(seen[2]));
}

TEST(Terminal, TwoDesktopsGetTheSameRecordsInOrder) {
  std::vector<Observation> seen;
  auto shared = make_terminal(&seen);
  Desk one(1);
  Desk two(2);
  one.attach(*shared, 1);
  shared->output(span_of("a"));
  shared->wait_fed();
  two.attach(*shared, 1);
  shared->output(span_of("b"));
  shared->exited(0, true);
  ASSERT_TRUE(one.take_exit());
  ASSERT_TRUE(two.take_exit());
  // The exit is published before attention sees it; `seen` must outlive that.
  shared->wait_fed();
  EXPECT_EQ(one.records(), two.records());
  EXPECT_EQ(one.output(), "ab");
  EXPECT_EQ(one.exit_status(), TerminalStatus(terminal::status::Completed{0}));
}

TEST(Terminal, ReplayIsCutIntoMessagesByCountAndWeight) {
  std::vector<Observation> seen;
  auto shared = make_terminal(&seen, ring::kMaxBudget);
  // One record per chunk: each is fed before the next comes.
  const auto fed = [&](const std::string& text) {
    shared->output(span_of(text));
    shared->wait_fed();
  };
  for (int i = 0; i < 100; ++i) fed("x");
  for (int i = 0; i < 5; ++i) fed(std::string(65536, 'y'));
  Desk desk;
  desk.attach(*shared, 1);
  std::vector<size_t> sizes;
  for (const auto& m : desk.replayed) {
    EXPECT_TRUE(m.replay);
    EXPECT_EQ(m.terminal_id, 9u);
    sizes.push_back(m.items.size());
  }
  // 64 small ones; 36 small ones and two full outputs (a third would pass
  // 196,608); then three full outputs, exactly 196,608.
  EXPECT_EQ(sizes, (std::vector<size_t>{64, 38, 3}));
}

TEST(Terminal, WithoutASharedOwnerTheWorkRunsOnTheCaller) {
  std::vector<Observation> seen;
  Terminal::Setup setup;
  setup.id = 1;
  setup.peer_id = "w:c:1";
  setup.tracker = std::make_unique<CountingTracker>(&seen);
  Terminal alone(std::move(setup));
  alone.output(span_of("now"));
  EXPECT_EQ(alone.last_sequence(), 1u);
  EXPECT_EQ(seen.size(), 1u);
}

TEST(Terminal, RingStaysWithinItsBudget) {
  std::vector<Observation> seen;
  auto shared = make_terminal(&seen, ring::kMinBudget);
  for (int i = 0; i < 200; ++i) shared->output(span_of(std::string(4000 + i, 'z')));
  shared->wait_fed();
  shared->with_live([](Live& live) {
    // The bytes held never pass the budget; the accounting cost may, only
    // for one record alone that costs more than the whole budget.
    EXPECT_LE(live.ring.byte_capacity(), live.ring.budget());
    EXPECT_LE(live.ring.byte_len(), live.ring.budget());
    EXPECT_TRUE(live.ring.used() <= live.ring.budget() || live.ring.len() == 1);
  });
}

}  // namespace
}  // namespace korvaled::terminals
