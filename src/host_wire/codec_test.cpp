/*
 * Checks the frame codec in both directions: encoded frames are compared with expected bytes, and
 * raw bytes go through real pipes and socket pairs into a FrameReader. The framed and prefix
 * helpers build wire bytes without encode_frame, so a reader test does not rest on the encoder
 * being right. Ends keeps the two descriptors for a test, and closing its write end is what lets
 * the reader see a clean end or a cut-short frame instead of blocking. Where a write could block
 * or must interleave with reads, one side runs on a second thread, which is joined before its
 * results are looked at.
 */
#include "host_wire/codec.h"

#include "host_wire/terminal.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace host_wire::codec {
namespace {

// Both ends of a pipe or socket pair, closed when the test ends.
struct Ends {
  // -1 marks an end that is already closed. A test that closes a descriptor itself must store -1
  // here, or the destructor would close that number again, by then perhaps another file's.
  int read = -1;
  int write = -1;
  Ends(int r, int w) : read(r), write(w) {}
  // A copy would close the same descriptors twice. The make functions can still return an Ends by
  // value, because their braced return builds it in place.
  Ends(const Ends&) = delete;
  Ends& operator=(const Ends&) = delete;
  ~Ends() {
    close_write();
    if (read >= 0) ::close(read);
  }
  // Gives the reader its end of stream. Resetting to -1 makes a second call, such as the
  // destructor's, do nothing.
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  // A failed ASSERT returns from put only: the test is marked failed, but its body carries on
  // after the call.
  void put(std::string_view bytes) const { ASSERT_TRUE(write_all(write, bytes)); }
};

Ends make_pipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {fds[0], fds[1]};
}

Ends make_socketpair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {fds[0], fds[1]};
}

// Byte k holds bits 8k to 8k+7, lowest first: 10 becomes 0A 00 00 00, and 1048577 (0x100001)
// becomes 01 00 10 00.
std::string prefix(uint32_t length) {
  std::string out(4, '\0');
  for (int k = 0; k < 4; ++k) out[k] = static_cast<char>((length >> (8 * k)) & 0xFF);
  return out;
}

std::string framed(std::string_view body) { return prefix(static_cast<uint32_t>(body.size())) + std::string(body); }

HostFrame ping(uint64_t id) { return HostFrame{1, 0, id, std::nullopt, body::Ping{}}; }

// A body of exactly `size` bytes: a valid frame padded with blanks.
std::string body_of_size(size_t size) {
  // The text is 63 characters long, and resize cuts as well as pads, so a smaller size would give
  // broken JSON.
  std::string text = R"({"protocol_version":1,"session_epoch":0,"body":{"kind":"ping"}})";
  text.resize(size, ' ');
  return text;
}

TEST(EncodeFrame, FixedKeyOrderAndLittleEndianPrefix) {
  auto bytes = encode_frame(HostFrame{1, 7, std::nullopt, std::nullopt, body::Pong{}});
  ASSERT_TRUE(bytes);
  // An absent request_id or stream is written as null, not left out, and the comparison is byte
  // for byte, so a changed key order or an added blank fails here.
  const std::string body =
      R"({"protocol_version":1,"session_epoch":7,"request_id":null,"stream":null,"body":{"kind":"pong"}})";
  EXPECT_EQ(*bytes, framed(body));
  auto with_stream = encode_frame(HostFrame{1, 7, 3, StreamPosition{2, 9}, body::Ping{}});
  ASSERT_TRUE(with_stream);
  EXPECT_NE(with_stream->find(R"("request_id":3,"stream":{"id":2,"sequence":9})"), std::string::npos);
}

TEST(EncodeFrame, RefusesBodiesOverTheBound) {
  // A find_programs list long enough to cross the bound by a few bytes.
  body::FindPrograms big;
  // The one name alone fills the bound, so the keys and quotes around it are what push the body
  // over.
  big.programs.assign(1, std::string(kFrameBound, 'x'));
  auto bytes = encode_frame(HostFrame{1, 0, 1, std::nullopt, big});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind(), CodecError::Kind::TooLarge);
  EXPECT_GT(bytes.error().declared(), kFrameBound);
  EXPECT_EQ(bytes.error().text(),
            "frame declares " + std::to_string(bytes.error().declared()) + " bytes, exceeding the 1048576-byte bound");
  Ends ends = make_pipe();
  auto written = write_frame(ends.write, HostFrame{1, 0, 1, std::nullopt, big});
  ASSERT_FALSE(written);
  ends.close_write();
  FrameReader reader(ends.read);
  // A clean end shows that the refusal came before the first write. Had even part of the prefix
  // gone out, the reader would report a truncated frame instead.
  auto nothing = reader.read_frame();
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->has_value()) << "nothing was written";
}

TEST(EncodeFrame, TheLargestInputOperationFitsOneFrame) {
  namespace terminal = host_wire::terminal;
  constexpr uint64_t kMax = UINT64_MAX;
  // Every byte value costs at most four characters ("255,").
  auto body_size = [](Bytes bytes) {
    auto frame = encode_frame(
        HostFrame{1, 0, 1, std::nullopt, body::TerminalOperation{terminal::op::Input{1, bytes, 1, false}}});
    // If the frame holding all the values were refused, SIZE_MAX would make the difference below
    // huge and fail the check.
    return frame ? frame->size() : SIZE_MAX;
  };
  std::vector<uint8_t> every(256);
  for (size_t b = 0; b < every.size(); ++b) every[b] = static_cast<uint8_t>(b);
  // Subtracting the frame without bytes cancels the envelope and the prefix, leaving the text of
  // the 256 values, which may take 1024 characters.
  EXPECT_LE(body_size(Bytes(every)) - body_size(Bytes()), 4 * every.size());

  // A full piece of the widest bytes, with every number at its largest.
  for (uint8_t widest : {uint8_t{100}, uint8_t{255}}) {
    const terminal::op::Input input{kMax, Bytes(std::vector<uint8_t>(terminal::op::kMaxInputChunk, widest)), kMax,
                                    true};
    const HostFrame frame{UINT16_MAX, kMax, kMax, StreamPosition{kMax, kMax}, body::TerminalOperation{input}};
    auto bytes = encode_frame(frame);
    ASSERT_TRUE(bytes) << bytes.error().text();
    // The bound counts body bytes only, so the 4-byte prefix is taken off, here and before
    // decoding.
    EXPECT_LE(bytes->size() - 4, kFrameBound);
    auto back = decode_body(std::string_view(*bytes).substr(4));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, frame);
  }
}

TEST(FrameReader, EmptyStreamEndsCleanly) {
  for (auto make : {make_pipe, make_socketpair}) {
    Ends ends = make();
    ends.close_write();
    FrameReader reader(ends.read);
    auto r = reader.read_frame();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
  }
}

TEST(FrameReader, TruncatedPrefixCountsTheBytes) {
  // No bytes at all would be a clean end and four a whole prefix, so one to three are the lengths
  // that cut a prefix.
  for (uint32_t got : {1u, 2u, 3u}) {
    Ends ends = make_socketpair();
    ends.put(prefix(10).substr(0, got));
    ends.close_write();
    FrameReader reader(ends.read);
    auto r = reader.read_frame();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CodecError::Kind::TruncatedPrefix);
    EXPECT_EQ(r.error().prefix_bytes(), got);
    EXPECT_EQ(r.error().text(), "connection ended after " + std::to_string(got) + " bytes of a length prefix");
  }
}

TEST(FrameReader, TruncatedBody) {
  Ends ends = make_pipe();
  // Declares 100 bytes and delivers 40, so the stream ends while 60 are still owed.
  ends.put(prefix(100) + std::string(40, ' '));
  ends.close_write();
  FrameReader reader(ends.read);
  auto r = reader.read_frame();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CodecError::Kind::TruncatedBody);
  EXPECT_EQ(r.error().text(), "connection ended inside a frame body");
}

// Short bodies end exactly at their declared length, whatever capacity the
// string grows to: the bytes after it are the next frame, and a body cut
// short is refused as truncated.
TEST(FrameReader, EveryShortBodyLengthEndsWhereItsPrefixSays) {
  for (uint32_t length = 1; length <= 64; ++length) {
    SCOPED_TRACE(length);
    std::string body(length, '\0');
    for (uint32_t k = 0; k < length; ++k) body[k] = static_cast<char>('a' + k % 26);
    {
      Ends ends = make_socketpair();
      // The second frame follows directly. A reader that took one byte too many would swallow the
      // first byte of its prefix and misread the length 4.
      ends.put(framed(body) + framed("next"));
      ends.close_write();
      FrameReader reader(ends.read);
      auto first = reader.read_body();
      ASSERT_TRUE(first) << first.error().text();
      ASSERT_TRUE(first->has_value());
      EXPECT_EQ(**first, body);
      auto second = reader.read_body();
      ASSERT_TRUE(second) << second.error().text();
      ASSERT_TRUE(second->has_value());
      EXPECT_EQ(**second, "next");
      auto end = reader.read_body();
      ASSERT_TRUE(end) << end.error().text();
      EXPECT_FALSE(end->has_value());
    }
    {
      Ends ends = make_pipe();
      // One byte short of the declared length. For length 1 the stream ends right after the
      // prefix, which must still count as a truncated body and not as a clean end.
      ends.put(prefix(length) + body.substr(0, length - 1));
      ends.close_write();
      FrameReader reader(ends.read);
      auto cut = reader.read_body();
      ASSERT_FALSE(cut);
      EXPECT_EQ(cut.error().kind(), CodecError::Kind::TruncatedBody);
    }
  }
}

TEST(FrameReader, BoundIsInclusive) {
  Ends ends = make_socketpair();
  // A body this large may not fit in the socket's buffers, so a write on this thread could block
  // forever, with the reader not yet started.
  std::thread writer([&] { ends.put(framed(body_of_size(kFrameBound))); });
  FrameReader reader(ends.read);
  auto r = reader.read_frame();
  // Joined before the assertions, because a failing ASSERT returns at once and destroying a thread
  // that is still joinable terminates the program.
  writer.join();
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->body, FrameBody(body::Ping{}));
}

TEST(FrameReader, OverTheBoundIsRefusedBeforeAnyBodyByte) {
  Ends ends = make_socketpair();
  // The prefix and one body byte; the byte must still be unread afterwards.
  ends.put(prefix(kFrameBound + 1));
  FrameReader reader(ends.read);
  auto r = reader.read_frame();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CodecError::Kind::TooLarge);
  EXPECT_EQ(r.error().declared(), kFrameBound + 1);
  EXPECT_EQ(r.error().text(), "frame declares 1048577 bytes, exceeding the 1048576-byte bound");
  EXPECT_EQ(r.error().debug_text(), "TooLarge { declared: 1048577 }");
  // Sent only after the refusal, since the buffered reader could have picked it up together with
  // the prefix. The write end is open throughout, so a reader that went on to wait for the body
  // would hang here.
  ends.put("Z");
  char c = 0;
  EXPECT_EQ(::read(ends.read, &c, 1), 1);
  EXPECT_EQ(c, 'Z');
}

TEST(FrameReader, MalformedBodies) {
  // Each body is paired with words its error text must contain. The empty body is a complete frame
  // of length 0, so it is malformed, not truncated; 65536 is one more than a 16-bit version can
  // hold.
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF"},
      {R"({"protocol_version":1,"session_epoch":0,"body":{"kind":"ping"}} {})", "trailing"},
      {R"({"protocol_version":65536,"session_epoch":0,"body":{"kind":"ping"}})", "u16"},
      {R"({"protocol_version":1,"session_epoch":0})", "missing field `body`"},
      {R"({"protocol_version":1,"session_epoch":0,"body":{"kind":"teleport"}})", "unknown variant `teleport`"},
  };
  for (const auto& [body, needle] : cases) {
    Ends ends = make_pipe();
    ends.put(framed(body));
    ends.close_write();
    FrameReader reader(ends.read);
    auto r = reader.read_frame();
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().kind(), CodecError::Kind::Malformed) << body;
    // rfind with position 0 can match only at the start, so this checks the beginning of the text.
    EXPECT_EQ(r.error().text().rfind("refused a malformed frame: ", 0), 0u);
    EXPECT_NE(r.error().text().find(needle), std::string::npos) << r.error().text();
  }
}

TEST(FrameReader, AcceptsBlanksAndMissingOptionalKeys) {
  Ends ends = make_pipe();
  // The keys are also out of their written order, and the unknown key "x" has to be skipped
  // without failing the frame.
  ends.put(framed("  {\"body\":{\"kind\":\"ping\"},\"session_epoch\":5,\"protocol_version\":1,\"x\":[]}\n "));
  ends.close_write();
  FrameReader reader(ends.read);
  auto r = reader.read_frame();
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->session_epoch, 5u);
  EXPECT_FALSE((*r)->request_id);
  EXPECT_FALSE((*r)->stream);
}

TEST(FrameReader, TwoFramesInOneReadThenOneFrameByteByByte) {
  Ends ends = make_socketpair();
  auto a = encode_frame(ping(1));
  auto b = encode_frame(ping(2));
  auto c = encode_frame(HostFrame{1, 9, 3, std::nullopt, body::OpenUrl{"https://example.org"}});
  ASSERT_TRUE(a && b && c);
  // Both frames are in the socket before the reader starts, so one read can bring in both, and the
  // second must then come from what is left in the buffer.
  ends.put(*a + *b);
  std::thread writer([&] {
    for (char ch : *c) {
      ends.put(std::string_view(&ch, 1));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Closing here, after the last byte, is what ends the reading loop below.
    ends.close_write();
  });
  FrameReader reader(ends.read);
  std::vector<HostFrame> got;
  for (;;) {
    auto r = reader.read_frame();
    ASSERT_TRUE(r) << r.error().text();
    if (!r->has_value()) break;
    got.push_back(std::move(**r));
  }
  writer.join();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], ping(1));
  EXPECT_EQ(got[1], ping(2));
  EXPECT_EQ(got[2].body, FrameBody(body::OpenUrl{"https://example.org"}));
}

// Atomic because the handler adds to it on the reader's thread while the test's thread polls it.
std::atomic<int> g_signals{0};
void count_signal(int) { g_signals.fetch_add(1); }

TEST(FrameReader, SignalsInterruptingReadsDoNotEndTheFrame) {
  struct sigaction action {};
  action.sa_handler = count_signal;  // no SA_RESTART: a blocked read fails with EINTR
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  Ends ends = make_pipe();
  auto frame = encode_frame(HostFrame{1, 0, 4, std::nullopt, body::JournalQuery{99}});
  ASSERT_TRUE(frame);
  std::atomic<bool> done{false};
  std::optional<HostFrame> got;
  std::string error;
  std::thread reader_thread([&] {
    FrameReader reader(ends.read);
    auto r = reader.read_frame();
    if (!r) {
      error = r.error().text();
    } else if (r->has_value()) {
      got = std::move(**r);
    }
    done = true;
  });
  const pthread_t target = reader_thread.native_handle();
  // Signals the reader's thread until three more have been counted, giving up after 200 tries 2 ms
  // apart, about 0.4 s, so a lost signal cannot hang the test.
  auto interrupt_a_while = [&] {
    const int before = g_signals.load();
    for (int k = 0; k < 200 && g_signals.load() < before + 3; ++k) {
      ::pthread_kill(target, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  interrupt_a_while();  // blocked before the prefix
  ends.put(frame->substr(0, 2));
  interrupt_a_while();  // inside the prefix
  // The first piece was half the prefix. These ten bytes are its other half and eight bytes of the
  // body, so the next signals arrive with the body begun but not complete.
  ends.put(frame->substr(2, 10));
  interrupt_a_while();  // inside the body
  ends.put(frame->substr(12));
  // got and error are plain variables written by the reader's thread; the join makes it valid to
  // read them.
  reader_thread.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(done);
  // Three signals from each of the three rounds.
  EXPECT_GE(g_signals.load(), 9);
  ASSERT_TRUE(got) << error;
  EXPECT_EQ(got->body, FrameBody(body::JournalQuery{99}));
}

// Over a pipe (a remote host's standard input) as over a socket: with the
// signal's default action, a SIGPIPE would end the test program here.
TEST(WriteFrame, PeerGoneIsAnIoErrorOverASocketOrAPipe) {
  for (auto make : {make_socketpair, make_pipe}) {
    Ends ends = make();
    ::close(ends.read);
    ends.read = -1;
    auto r = write_frame(ends.write, ping(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CodecError::Kind::Io);
    EXPECT_EQ(r.error().text().rfind("i/o error: ", 0), 0u);
  }
  // A SIGPIPE raised while blocked would not end the program but would stay pending, so that case
  // is checked as well.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

}  // namespace
}  // namespace host_wire::codec
