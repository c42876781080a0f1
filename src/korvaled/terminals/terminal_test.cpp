#include "korvaled/terminals/terminal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "korvaled/testing/terminal_desk.h"

namespace korvaled::terminals {
namespace {

using testing::Desk;
namespace terminal = host_wire::terminal;

// A terminal whose attention record shows what its tracker was fed.
struct Fed {
  pty::testing::TempDir dir;
  std::shared_ptr<Terminal> terminal;

  // The observation lines of the record, without their times.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      std::istringstream text(pty::testing::read_text(e.path()));
      for (std::string line; std::getline(text, line);) {
        const auto o = line.find("\"o\":");
        if (o != std::string::npos) out.push_back(line.substr(o));
      }
    }
    return out;
  }
};

Terminal::Setup setup_of(std::uint64_t id, const std::filesystem::path& records) {
  Terminal::Setup setup;
  setup.id = id;
  setup.peer_id = "w:c:" + std::to_string(id);
  setup.record = RecordFile::open(records, setup.peer_id, 1, AttentionKind::Shell);
  return setup;
}

std::unique_ptr<Fed> make_terminal(size_t budget = ring::kDefaultBudget) {
  auto fed = std::make_unique<Fed>();
  Terminal::Setup setup = setup_of(9, fed->dir.path());
  setup.ring_budget = budget;
  fed->terminal = std::make_shared<Terminal>(std::move(setup));
  return fed;
}

std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Terminal, LargeOutputIsCutIntoBoundedRecordsButObservedOnce) {
  auto fed = make_terminal();
  auto shared = fed->terminal;
  Desk desk;
  desk.attach(*shared, 1);
  shared->output(span_of(std::string(100000, 'a')));
  shared->wait_fed();
  ASSERT_EQ(desk.take_until([](Desk& d) { return d.live.size() == 2; }), true);
  EXPECT_EQ(desk.live[0].sequence, 1u);
  EXPECT_EQ(std::get<terminal::event::Output>(desk.live[0].event).bytes.size(), 65536u);
  EXPECT_EQ(desk.live[1].sequence, 2u);
  EXPECT_EQ(std::get<terminal::event::Output>(desk.live[1].event).bytes.size(), 34464u);
  EXPECT_EQ(fed->lines(), std::vector<std::string>{R"("o":"output","bytes":100000})"});
  EXPECT_EQ(shared->with_model([](term::TerminalModel& m) { return m.screen_text().size(); }), 80u * 24u + 23u);
}

TEST(Terminal, EventsBeforeTheSessionIsSetAreKeptForTheFirstAttach) {
  auto fed = make_terminal();
  auto shared = fed->terminal;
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
  EXPECT_EQ(fed->lines(), (std::vector<std::string>{R"("o":"output","bytes":7})", R"("o":"bell"})",
                                                    R"("o":"exit","success":false,"code":1})"}));
}

TEST(Terminal, TwoDesktopsGetTheSameRecordsInOrder) {
  auto fed = make_terminal();
  auto shared = fed->terminal;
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
  shared->wait_fed();
  EXPECT_EQ(one.records(), two.records());
  EXPECT_EQ(one.output(), "ab");
  EXPECT_EQ(one.exit_status(), TerminalStatus(terminal::status::Completed{0}));
}

TEST(Terminal, ReplayIsCutIntoMessagesByCountAndWeight) {
  auto made = make_terminal(ring::kMaxBudget);
  auto shared = made->terminal;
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
  Fed fed;
  Terminal alone(setup_of(1, fed.dir.path()));
  alone.output(span_of("now"));
  EXPECT_EQ(alone.last_sequence(), 1u);
  EXPECT_EQ(fed.lines(), std::vector<std::string>{R"("o":"output","bytes":3})"});
}

TEST(Terminal, RingStaysWithinItsBudget) {
  auto fed = make_terminal(ring::kMinBudget);
  auto shared = fed->terminal;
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
