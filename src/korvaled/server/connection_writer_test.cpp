#include "korvaled/server/connection_writer.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "host_wire/codec.h"
#include "korvaled/terminals/record_batches.h"
#include "korvaled/terminals/terminal.h"
#include "platform/sys/fd.h"
#include "test_support/test_support.h"

namespace korvaled::server {
namespace {

namespace hw = host_wire;
namespace terminal = host_wire::terminal;
constexpr std::uint64_t kEpoch = 42;

RecordItem output(std::uint64_t terminal_id, std::uint64_t sequence, size_t bytes) {
  return RecordItem{terminal_id,
                    terminal::TerminalRecord{sequence, terminal::event::Output{hw::Bytes(std::string(bytes, 'x'))}}};
}

// Runs the writer over everything queued (the channel is closed first) and
// returns the frames as the desktop reads them.
std::vector<hw::HostFrame> written(std::vector<Outbound> items) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  sys::Fd host(fds[0]), desk(fds[1]);
  OutboundChannel channel;
  for (auto& item : items) channel.send(std::move(item));
  channel.close();
  std::thread writer([&] {
    {
      SocketBuffer buffer(host.get());
      writer_loop(channel, buffer, kEpoch);
    }
    ::shutdown(host.get(), SHUT_WR);
  });
  std::vector<hw::HostFrame> frames;
  hw::codec::FrameReader reader(desk.get());
  while (auto frame = reader.read_frame()) {
    if (!*frame) break;
    frames.push_back(std::move(**frame));
  }
  writer.join();
  return frames;
}

const terminal::TerminalRecords& records_of(const hw::HostFrame& frame) {
  return std::get<hw::body::TerminalRecords>(frame.body).payload;
}

TEST(Writer, MergesRecordsOfOneTerminalWithinTheLimits) {
  std::vector<Outbound> items;
  for (std::uint64_t s = 1; s <= 65; ++s) items.push_back(output(7, s, 3));
  auto frames = written(std::move(items));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(records_of(frames[0]).items.size(), 64u);
  EXPECT_EQ(records_of(frames[1]).items.size(), 1u);
  EXPECT_EQ(records_of(frames[1]).items[0].sequence, 65u);
  EXPECT_EQ(records_of(frames[0]).epoch, kEpoch);
  EXPECT_FALSE(records_of(frames[0]).replay);
  EXPECT_EQ(frames[0].request_id, std::nullopt);

  auto heavy = written({output(7, 1, 100000), output(7, 2, 100000), output(7, 3, 200000), output(7, 4, 1)});
  ASSERT_EQ(heavy.size(), 4u) << "100,000 + 100,000 exceeds the weight bound; 200,000 travels alone";
}

TEST(Writer, NeverReordersAcrossTerminalsAndFrames) {
  auto frames = written({output(1, 1, 1), output(2, 1, 1), output(1, 2, 1), make_frame(kEpoch, 9, hw::body::Pong{}),
                         output(1, 3, 1), output(1, 4, 1)});
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(records_of(frames[0]).terminal_id, 1u);
  EXPECT_EQ(records_of(frames[1]).terminal_id, 2u);
  EXPECT_EQ(records_of(frames[2]).terminal_id, 1u);
  EXPECT_TRUE(std::holds_alternative<hw::body::Pong>(frames[3].body));
  EXPECT_EQ(frames[3].request_id, 9u);
  EXPECT_EQ(records_of(frames[4]).items.size(), 2u);
}

TEST(Writer, AnAnswerTooLargeToSendBecomesAnError) {
  const std::string huge(hw::codec::kFrameBound, 'u');
  auto frames = written({make_frame(kEpoch, std::nullopt, hw::body::OpenUrl{huge}),
                         make_frame(kEpoch, 5, hw::body::LoginPathIs{huge}), make_frame(kEpoch, 6, hw::body::Pong{})});
  ASSERT_EQ(frames.size(), 2u) << "the oversized push is dropped";
  EXPECT_EQ(frames[0].request_id, 5u);
  const auto* error = std::get<hw::body::Response>(frames[0].body).payload.error();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, hw::ErrorCode::Internal);
  EXPECT_TRUE(error->message.starts_with("the answer could not be sent: frame declares ")) << error->message;
  EXPECT_TRUE(std::holds_alternative<hw::body::Pong>(frames[1].body));
}

TEST(Writer, StopsWhenTheDesktopHasGone) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  sys::Fd host(fds[0]);
  ::close(fds[1]);
  OutboundChannel channel;
  channel.send(make_frame(kEpoch, 1, hw::body::Pong{}));
  SocketBuffer buffer(host.get());
  writer_loop(channel, buffer, kEpoch);  // returns although the channel is open
  EXPECT_FALSE(channel.closed());
}

// ---- the bound on live output

// A connection as the server wires it, over a socket pair whose desktop end
// the test reads when it likes: the record channel and its forwarding
// thread, the outbound channel and the writer.
struct BoundedConnection {
  explicit BoundedConnection(size_t bound_bytes) : bound(std::make_shared<terminals::OutputBound>(bound_bytes)) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    host = sys::Fd(fds[0]);
    desk = sys::Fd(fds[1]);
    // A small socket buffer, so that little gets through before the
    // desktop reads.
    const int small = 16384;
    EXPECT_EQ(::setsockopt(host.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    forward = std::thread([this] {
      while (auto message = records->recv()) {
        if (!outbound.forward(std::move(*message))) break;
      }
    });
    writer = std::thread([this] {
      SocketBuffer buffer(host.get());
      writer_loop(outbound, buffer, kEpoch);
    });
  }
  ~BoundedConnection() {
    records->close();
    outbound.close();
    ::shutdown(host.get(), SHUT_RDWR);
    forward.join();
    writer.join();
  }
  void attach(terminals::Terminal& terminal) {
    terminal.attach(1, records, std::nullopt, kEpoch, [&](terminal::TerminalRecords batch) {
      outbound.send(make_frame(kEpoch, std::nullopt, hw::body::TerminalRecords{std::move(batch)}));
    }, bound);
  }

  std::shared_ptr<terminals::OutputBound> bound;
  std::shared_ptr<terminals::RecordChannel> records = std::make_shared<terminals::RecordChannel>();
  OutboundChannel outbound;
  sys::Fd host, desk;
  std::thread forward, writer;
};

// What the desktop read: each record of the terminal in order, and where
// the answer to request 9 came among them.
struct Read {
  std::vector<terminal::TerminalRecord> records;
  size_t answer_at = SIZE_MAX;  // the number of records before it
  size_t live_records = 0;
};

Read read_until_exit(int fd) {
  Read read;
  hw::codec::FrameReader reader(fd);
  while (auto frame = reader.read_frame()) {
    if (!*frame) break;
    if ((*frame)->request_id == 9u) read.answer_at = read.records.size();
    const auto* batch = std::get_if<hw::body::TerminalRecords>(&(*frame)->body);
    if (batch == nullptr) continue;
    if (!batch->payload.replay) read.live_records += batch->payload.items.size();
    for (const auto& record : batch->payload.items) {
      read.records.push_back(record);
      if (std::holds_alternative<terminal::event::Exited>(record.event)) return read;
    }
  }
  ADD_FAILURE() << "the connection ended before the exit";
  return read;
}

TEST(Writer, ADesktopThatStopsReadingHasABoundedQueueAndStillGetsEveryRecord) {
  // 2,000 records of 1,000 bytes (2 MB) to a desktop that reads nothing
  // after the first until they are all published, through a bound of
  // 64 KiB; then an answer and the exit. A ring of 4 MiB holds them all, one of 64 KiB
  // only the last 61: the desktop then hears of the gap.
  struct Case {
    const char* name;
    size_t ring;
    bool gap;
  };
  const Case cases[] = {{"the ring holds what was missed", terminals::ring::kDefaultBudget, false},
                        {"the ring lost some of it", terminals::ring::kMinBudget, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    terminals::Terminal::Setup setup;
    setup.id = 3;
    setup.ring_budget = c.ring;
    auto shared = std::make_shared<terminals::Terminal>(std::move(setup));
    BoundedConnection connection(65536);
    connection.attach(*shared);
    auto publish = [&](int i) {
      shared->publish(terminal::event::Output{hw::Bytes(std::to_string(i) + std::string(1000, '.'))});
    };
    // The first record is on its way to the desktop before the rest come.
    publish(0);
    ASSERT_TRUE(test_support::wait_until([&] { return connection.bound->queued() == 0; }));
    size_t most_queued = 0;
    for (int i = 1; i < 2000; ++i) {
      publish(i);
      most_queued = std::max(most_queued, connection.bound->queued());
    }
    EXPECT_LE(most_queued, 65536u);
    connection.outbound.send(make_frame(kEpoch, 9, hw::body::Pong{}));
    shared->publish(terminal::event::Exited{terminal::status::Completed{0}});

    const Read read = read_until_exit(connection.desk.get());
    EXPECT_GT(read.live_records, 0u);
    EXPECT_LT(read.live_records, 500u) << "the rest came from the ring";
    // Every record once, in order; across the gap notice the sequence
    // jumps to what the ring still held.
    std::uint64_t expected = 1;
    bool gap_seen = false;
    for (const auto& record : read.records) {
      if (const auto* gap = std::get_if<terminal::event::Gap>(&record.event)) {
        EXPECT_EQ(record.sequence, 0u);
        EXPECT_GT(gap->earliest_retained, expected);
        expected = gap->earliest_retained;
        gap_seen = true;
        continue;
      }
      ASSERT_EQ(record.sequence, expected);
      if (const auto* output = std::get_if<terminal::event::Output>(&record.event)) {
        EXPECT_TRUE(output->bytes.view().starts_with(std::to_string(expected - 1) + ".")) << expected;
      }
      ++expected;
    }
    EXPECT_EQ(expected, 2002u) << "through the exit";
    EXPECT_EQ(gap_seen, c.gap);
    // The answer queued after the cut output does not wait for the whole
    // catch-up (with the small ring, the catch-up is one message).
    if (!c.gap) {
      EXPECT_LT(read.answer_at, read.records.size() - terminals::kMaxRecordsPerMessage);
    }
  }
}

// The tick is asked on time whether the channel is idle or busy, and only
// while it is wanted; what it gives goes out at once.
TEST(Writer, TheTickIsAskedWhileIdleAndWhileBusyAndOnlyWhileWanted) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  sys::Fd host(fds[0]), desk(fds[1]);
  OutboundChannel channel;
  std::atomic<bool> wanted{true};
  std::atomic<std::uint64_t> asked{0};
  const WriterTick tick{
      std::chrono::milliseconds(10), [&] { return wanted.load(); },
      [&]() -> std::optional<hw::HostFrame> { return make_frame(kEpoch, asked.fetch_add(1) + 1, hw::body::Ping{}); }};
  std::thread writer([&] {
    {
      SocketBuffer buffer(host.get());
      writer_loop(channel, buffer, kEpoch, tick);
    }
    ::shutdown(host.get(), SHUT_WR);
  });
  hw::codec::FrameReader reader(desk.get());
  const auto next_ping = [&]() -> std::optional<std::uint64_t> {
    for (;;) {
      auto frame = reader.read_frame();
      if (!frame || !*frame) return std::nullopt;
      if (std::holds_alternative<hw::body::Ping>((**frame).body)) return (**frame).request_id;
    }
  };
  // Idle: pings come.
  EXPECT_EQ(next_ping(), 1u);
  EXPECT_EQ(next_ping(), 2u);
  // Busy: a stream of records does not hold them back.
  std::atomic<bool> busy{true};
  std::thread feeder([&] {
    for (std::uint64_t s = 1; busy.load(); ++s) channel.send(output(7, s, 3));
  });
  const std::uint64_t before = asked.load();
  ASSERT_TRUE(next_ping());
  ASSERT_TRUE(next_ping());
  EXPECT_GT(asked.load(), before);
  busy = false;
  feeder.join();
  // Not wanted: never asked once the writer has seen it, that is once the
  // item queued after it has gone out.
  wanted = false;
  channel.send(FrameItem(make_frame(kEpoch, std::nullopt, hw::body::Pong{})));
  for (;;) {
    auto frame = reader.read_frame();
    ASSERT_TRUE(frame && *frame);
    if (std::holds_alternative<hw::body::Pong>((**frame).body)) break;
  }
  const std::uint64_t settled = asked.load();
  channel.send(FrameItem(make_frame(kEpoch, std::nullopt, hw::body::Pong{})));
  channel.close();
  std::size_t pings_after = 0;
  while (auto frame = reader.read_frame()) {
    if (!*frame) break;
    pings_after += std::holds_alternative<hw::body::Ping>((**frame).body) ? 1 : 0;
  }
  writer.join();
  EXPECT_EQ(asked.load(), settled);
  EXPECT_EQ(pings_after, 0u);
}

}  // namespace
}  // namespace korvaled::server
