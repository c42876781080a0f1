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

// ---- a stream within a connection's bound

TerminalEvent output_of(size_t n, char fill) { return terminal::event::Output{host_wire::Bytes(std::string(n, fill))}; }

// What a bounded subscription was sent: its live records, and the cut.
struct Sent {
  std::vector<std::uint64_t> live;
  std::vector<StreamCut> cuts;
};
Sent drain(RecordChannel& channel) {
  Sent sent;
  while (auto message = channel.try_recv()) {
    if (auto* record = std::get_if<LiveRecord>(&*message)) {
      sent.live.push_back(record->record.sequence);
    } else {
      sent.cuts.push_back(std::get<StreamCut>(std::move(*message)));
    }
  }
  return sent;
}

std::vector<std::uint64_t> sequences_of(const TerminalRecords& message) {
  std::vector<std::uint64_t> out;
  for (const auto& r : message.items) out.push_back(r.sequence);
  return out;
}

TEST(Terminal, AStreamPastItsBoundIsCutThenCaughtUpFromWhereItsDesktopIs) {
  auto fed = make_terminal();
  auto shared = fed->terminal;
  // Six records of 100 bytes fit.
  const size_t each = 100 + kQueuedRecordOverhead;
  auto bound = std::make_shared<OutputBound>(6 * each + 10);
  auto channel = std::make_shared<RecordChannel>();
  shared->attach(1, channel, std::nullopt, 5, [](TerminalRecords) {}, bound);
  for (int i = 0; i < 20; ++i) shared->publish(output_of(100, static_cast<char>('a' + i)));

  Sent sent = drain(*channel);
  EXPECT_EQ(sent.live, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(sent.cuts.size(), 1u) << "one cut; the records after it went to the ring only";
  EXPECT_EQ(bound->queued(), 6 * each) << "the cut records are given back by whoever drops them";
  ViewerStream& stream = *sent.cuts[0].stream;
  EXPECT_EQ(sent.cuts[0].terminal, shared);
  EXPECT_TRUE(stream.lagging());
  EXPECT_EQ(stream.generation(), 1u);

  // The writer handed records 1 and 2 to the desktop and dropped the rest
  // of what was queued; the rest follows as a replay.
  bound->give_back(6 * each);
  stream.set_delivered(2);
  const CatchUpStep step = shared->catch_up(stream, 5);
  ASSERT_TRUE(step.message);
  EXPECT_TRUE(step.message->replay);
  EXPECT_EQ(step.message->start_size, (terminal::TerminalSize{80, 24}));
  EXPECT_EQ(sequences_of(*step.message).front(), 3u);
  EXPECT_EQ(sequences_of(*step.message).back(), 20u);
  EXPECT_EQ(std::get<terminal::event::Output>(step.message->items[0].event).bytes.view(), std::string(100, 'c'));
  EXPECT_TRUE(step.live);
  EXPECT_EQ(stream.delivered(), 20u);

  // Live again: the next record goes out on the stream, of its new
  // generation.
  shared->publish(terminal::event::Bell{});
  auto next = channel->try_recv();
  ASSERT_TRUE(next && std::holds_alternative<LiveRecord>(*next));
  EXPECT_EQ(std::get<LiveRecord>(*next).record.sequence, 21u);
  EXPECT_EQ(std::get<LiveRecord>(*next).generation, 1u);

  // Attached again, the connection has a new stream: the old one's
  // catch-up ends.
  shared->attach(1, channel, TerminalCursor{5, 21}, 5, [](TerminalRecords) {}, bound);
  EXPECT_TRUE(shared->catch_up(stream, 5).ended);
}

TEST(Terminal, ACatchUpGoesOneMessageAtATimeAndOwnsUpToWhatTheRingLost) {
  // 1,000 records of 1,000 bytes (cost 1,064) in a ring of 200,000: it
  // keeps the last 187. One of them fits the bound.
  auto fed = make_terminal(200000);
  auto shared = fed->terminal;
  auto bound = std::make_shared<OutputBound>(1500 + kQueuedRecordOverhead);
  auto channel = std::make_shared<RecordChannel>();
  shared->attach(1, channel, std::nullopt, 5, [](TerminalRecords) {}, bound);
  for (int i = 0; i < 1000; ++i) shared->publish(output_of(1000, 'x'));
  Sent sent = drain(*channel);
  EXPECT_EQ(sent.live, std::vector<std::uint64_t>{1});
  ASSERT_EQ(sent.cuts.size(), 1u);
  ViewerStream& stream = *sent.cuts[0].stream;
  stream.set_delivered(1);
  const std::uint64_t earliest = shared->with_live([](Live& live) { return live.ring.earliest_retained(); });
  ASSERT_EQ(earliest, 814u);

  std::vector<std::uint64_t> caught_up;
  std::vector<size_t> message_sizes;
  for (int steps = 0; steps < 10; ++steps) {
    const CatchUpStep step = shared->catch_up(stream, 5);
    ASSERT_TRUE(step.message);
    message_sizes.push_back(step.message->items.size());
    for (const auto& record : step.message->items) caught_up.push_back(record.sequence);
    if (steps == 0) {
      EXPECT_EQ(step.message->items[0], (TerminalRecord{0, terminal::event::Gap{earliest, false}}));
    }
    if (step.live) break;
  }
  EXPECT_EQ(message_sizes, (std::vector<size_t>{64, 64, 60})) << "the gap notice and 187 records";
  std::vector<std::uint64_t> wanted{0};
  for (std::uint64_t s = earliest; s <= 1000; ++s) wanted.push_back(s);
  EXPECT_EQ(caught_up, wanted);
  EXPECT_EQ(stream.delivered(), 1000u);
}

}  // namespace
}  // namespace korvaled::terminals
