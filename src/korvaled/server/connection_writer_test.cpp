#include "korvaled/server/connection_writer.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <thread>

#include "host_wire/codec.h"
#include "platform/sys/fd.h"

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

}  // namespace
}  // namespace korvaled::server
