// The hub's input path against a scripted host on the real wire: long input
// cut into chunks that fit a frame, in order, numbered, with a paste's
// bracket marks only around the whole; and what the user is told when input
// does not get through, taken back once input gets through again.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "host_wire/codec.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/input/input_chunks.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "term/paste.h"
#include "test_support/test_support.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace body = host_wire::body;
namespace terminal = host_wire::terminal;
using korvale_desktop::testing::HubOnHost;
using korvale_desktop::testing::is_terminal;
using korvale_desktop::testing::ScriptedHost;
using test_support::wait_until;

constexpr std::string_view kBracketOpen = "\x1b[200~";
constexpr std::string_view kBracketClose = "\x1b[201~";

// The input operations the host got, in order.
std::vector<terminal::op::Input> inputs(const ScriptedHost& host) {
  std::vector<terminal::op::Input> out;
  for (const auto& request : host.requests()) {
    // The kind is checked first because std::get throws when the variant holds another
    // alternative.
    if (!is_terminal<terminal::op::Input>(request)) continue;
    out.push_back(std::get<terminal::op::Input>(std::get<body::TerminalOperation>(request).payload));
  }
  return out;
}

std::string joined(const std::vector<terminal::op::Input>& ops) {
  std::string out;
  for (const auto& op : ops) out += op.bytes.view();
  return out;
}

size_t count_of(std::string_view text, std::string_view part) {
  size_t n = 0;
  // The search resumes one byte after each match, so overlapping matches count too: "aa" is found
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every byte value, many times over, in a random order.
std::string random_bytes(size_t size) {
  // The fixed seed gives the same bytes on every run, so a failing case can be repeated and the
  // bracket mark counts below cannot vary by chance.
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

// A hub connected to `host` with the terminal "w:c:1" (host id 5).
struct HubWithTerminal {
  HubOnHost rig;
  explicit HubWithTerminal(ScriptedHost& host) {
    host.on([](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
      // Nothing returned means this handler declines the request. A test's own handler for input
      // can therefore stand on the same host beside this one.
      if (!is_terminal<terminal::op::Create>(request)) return std::nullopt;
      return body::TerminalOperationResult{terminal::result::Created{5}};
    });
    rig.connect(host);
    rig.hub().create(TermSpec{.key = "w:c:1"});
    // The view must exist before a test types: on a connected hub, send_input returns without a
    // notice when it finds no view for the key. EXPECT is used because ASSERT cannot return from a
    // constructor.
    EXPECT_TRUE(wait_until([&] { return rig.hub().view("w:c:1").has_value(); }));
  }
  const TerminalHub& hub() const { return rig.hub(); }
};

// Each expected number is the larger of the clock reading and the last number plus one.
TEST(InputSeq, RisesByOneWhenTheClockStandsStillOrGoesBack) {
  InputSeq seqs;
  EXPECT_EQ(seqs.next_at(1000), 1000u);
  EXPECT_EQ(seqs.next_at(1000), 1001u) << "two items in the same microsecond";
  // The last number was 1001, so max(500, 1002) gives 1002.
  EXPECT_EQ(seqs.next_at(500), 1002u) << "the clock set back";
  EXPECT_EQ(seqs.next_at(5000), 5000u) << "until the clock overtakes";
  // The real clock may give both calls the same microsecond; the second number must be higher even
  // then.
  InputSeq clocked;
  const std::uint64_t first = clocked.next();
  EXPECT_GT(clocked.next(), first);
}

// Covers sizes just below, at and above a multiple of the chunk size, where an off-by-one would
// lose a byte, add an empty chunk or put submit on the wrong one.
TEST(InputChunks, CutTheItemInOrderWithSubmitOnTheLastChunkOnly) {
  struct Case {
    size_t size;
    size_t chunk;
    bool submit;
    size_t chunks;
  };
  // Five bytes in fours give chunks of 4 and 1, with submit on the second only. Eight bytes give
  // exactly two chunks, with no empty third. Zero bytes still give one chunk, so a bare Enter is
  // sent.
  const Case cases[] = {
      {0, 4, true, 1}, {1, 4, false, 1}, {4, 4, true, 1}, {5, 4, true, 2}, {8, 4, false, 2}, {9, 4, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes in chunks of " << c.chunk);
    // A named local, because InputChunks refers to the item instead of copying it.
    const InputItem item{3, random_bytes(c.size), c.submit};
    InputSeq seqs;
    InputChunks chunks(item, seqs, c.chunk);
    std::vector<terminal::op::Input> ops;
    while (auto op = chunks.next()) ops.push_back(std::move(*op));
    ASSERT_EQ(ops.size(), c.chunks);
    EXPECT_EQ(joined(ops), item.bytes);
    for (size_t k = 0; k < ops.size(); ++k) {
      EXPECT_EQ(ops[k].terminal_id, 3u);
      EXPECT_LE(ops[k].bytes.size(), c.chunk);
      EXPECT_EQ(ops[k].submit, c.submit && k + 1 == ops.size()) << k;
      if (k > 0) {
        EXPECT_GT(ops[k].seq, ops[k - 1].seq) << k;
      }
    }
  }
}

TEST(HubInput, ALongPasteReachesTheHostWholeInOrderedChunksThatFitTheWire) {
  ScriptedHost host({});
  HubWithTerminal rig(host);
  // Raw bytes of every value (the widest on the wire), some chunks' worth,
  // pasted into a program that asked for bracketed paste.
  const std::string pasted = term::paste::encode_paste(random_bytes(5 * terminal::op::kMaxInputChunk), true);
  // Both items are queued without waiting for the first to be sent, so "typed" must still arrive
  // behind the last chunk of the paste.
  rig.hub().send_input("w:c:1", pasted, true);
  rig.hub().send_input("w:c:1", "typed", false);
  // Rounds up, so a partly filled last chunk counts: 10 bytes in chunks of 4 would be (10 + 3) / 4
  // = 3. The size is that of the encoded paste, since the cutting happens after encoding.
  const size_t chunks = (pasted.size() + terminal::op::kMaxInputChunk - 1) / terminal::op::kMaxInputChunk;
  // With a paste of a single chunk, the checks on order and submit below would prove little.
  ASSERT_GE(chunks, 5u);
  ASSERT_TRUE(host.wait_for(is_terminal<terminal::op::Input>, chunks + 1));

  const auto ops = inputs(host);
  ASSERT_EQ(ops.size(), chunks + 1);
  EXPECT_EQ(ops.back().bytes.view(), "typed");
  const std::vector<terminal::op::Input> paste(ops.begin(), ops.end() - 1);
  // Compared inside EXPECT_TRUE so that a failure does not print the whole run of raw bytes.
  EXPECT_TRUE(joined(paste) == pasted) << "the paste arrives whole and in order";
  const std::string all = joined(ops);
  // Counted over everything the host got, so a mark repeated around each chunk would show up here.
  EXPECT_EQ(count_of(all, kBracketOpen), 1u);
  EXPECT_EQ(count_of(all, kBracketClose), 1u);
  EXPECT_TRUE(paste.front().bytes.view().starts_with(kBracketOpen));
  EXPECT_TRUE(paste.back().bytes.view().ends_with(kBracketClose));
  for (size_t k = 0; k < ops.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(ops[k].terminal_id, 5u);
    EXPECT_LE(ops[k].bytes.size(), terminal::op::kMaxInputChunk);
    // The last paste chunk is the second to last operation: with 7 operations it is index 5, and
    // index 6 is "typed", which was sent without submit.
    EXPECT_EQ(ops[k].submit, k + 2 == ops.size()) << "Enter follows the whole paste";
    if (k > 0) {
      // This also compares "typed" with the last paste chunk, since one counter runs across the
      // items of a connection.
      EXPECT_GT(ops[k].seq, ops[k - 1].seq) << "each chunk has a number of its own";
    }
  }
  EXPECT_TRUE(rig.hub().take_notices().empty());
}

TEST(HubInput, ARefusedChunkIsToldTrulyAndNothingAfterItIsSentUntilInputGetsThroughAgain) {
  ScriptedHost host({});
  // How many more chunks the handler will refuse. Atomic, because the test sets it while the
  // handler may run on another thread.
  std::atomic<int> refusals{0};
  host.on([&](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    if (!is_terminal<terminal::op::Input>(request) || refusals.load() == 0) return std::nullopt;
    const auto& op = std::get<terminal::op::Input>(std::get<body::TerminalOperation>(request).payload);
    // The second chunk of a long paste finds the terminal's queue full.
    if (op.bytes.size() == terminal::op::kMaxInputChunk && op.bytes.front() == 'b') {
      // Uses up the refusal, so each time the test sets the count to 1 exactly one chunk fails.
      refusals.fetch_sub(1);
      return host_wire::error_response(host_wire::ErrorCode::Internal, "PTY input queue is full");
    }
    return std::nullopt;
  });
  HubWithTerminal rig(host);
  const std::string refused =
      "What you typed didn't all reach the terminal; the terminal service answered: PTY input queue is full";
  const size_t chunk = terminal::op::kMaxInputChunk;
  // Exactly three full chunks, each of one letter, so the first byte of an operation tells which
  // chunk it is.
  const std::string long_paste = std::string(chunk, 'a') + std::string(chunk, 'b') + std::string(chunk, 'c');

  refusals = 1;
  rig.hub().send_input("w:c:1", long_paste, false);
  // The refusal comes back on the sending thread, some time after send_input has returned.
  ASSERT_TRUE(wait_until([&] { return rig.hub().input_notice().has_value(); }));
  EXPECT_EQ(rig.hub().input_notice(), refused);
  // Taking the notices also empties the list, so the second round below starts with nothing left
  // over.
  EXPECT_EQ(rig.hub().take_notices(), std::vector<std::string>{refused});
  rig.hub().send_input("w:c:1", "x", false);
  // The three are 'a', the refused 'b' and "x": a refused chunk still counts as a request the host
  // got.
  ASSERT_TRUE(host.wait_for(is_terminal<terminal::op::Input>, 3));
  // A separate wait, because the host sees "x" before its answer reaches the hub and withdraws the
  // notice.
  ASSERT_TRUE(wait_until([&] { return !rig.hub().input_notice().has_value(); }))
      << "input that got through takes the notice back";
  auto sent = inputs(host);
  ASSERT_EQ(sent.size(), 3u) << "the chunk after the refused one is not sent";
  EXPECT_EQ(sent[0].bytes.front(), 'a');
  EXPECT_EQ(sent[1].bytes.front(), 'b');
  EXPECT_EQ(sent[2].bytes.view(), "x");

  // Told and taken back before any canvas took it: nothing is left to show.
  refusals = 1;
  // The same refusal again, but with no take_notices call before the next input gets through.
  rig.hub().send_input("w:c:1", long_paste, false);
  rig.hub().send_input("w:c:1", "y", false);
  // The count runs over the whole test: a, b, x, then a, b, y. The sending thread reports the
  // refusal of 'b' before it takes the next item, so once "y" is here the notice has been raised,
  // and the wait below cannot pass too early.
  ASSERT_TRUE(host.wait_for(is_terminal<terminal::op::Input>, 6));
  ASSERT_TRUE(wait_until([&] { return !rig.hub().input_notice().has_value(); }));
  // Withdrawing the notice also erases its copy from the list that canvases take from.
  EXPECT_TRUE(rig.hub().take_notices().empty());
}

// Each notice goes with its cause, not with the next key that gets
// through: "not connected" once a connection is made, "another desktop is
// driving it" once this desktop drives again. A notice of the host's own
// answer waits for input that gets through.
TEST(HubInput, ANoticeGoesWithItsCauseWithoutAKeyTyped) {
  const std::string lost = "The terminal service isn't connected, so what you typed didn't reach the terminal.";
  const std::string taken =
      "What you typed didn't reach the terminal: another desktop is driving it now. Take over to type here again.";
  {
    ScriptedHost first({});
    HubWithTerminal rig(first);
    first.close();
    // Until the hub has seen the disconnect, the typing could still be queued for the old
    // connection.
    ASSERT_TRUE(rig.rig.wait_disconnected());
    rig.hub().send_input("w:c:1", "x", false);
    // No wait is needed: with the connection gone, send_input reports the loss itself before it
    // returns.
    ASSERT_EQ(rig.hub().input_notice(), lost);
    ScriptedHost second({});
    rig.rig.connect(second);
    EXPECT_TRUE(wait_until([&] { return !rig.hub().input_notice().has_value(); })) << "still: the link is back";
    // The "x" typed while disconnected was dropped, not held for the new connection, so no
    // delivered input can have withdrawn the notice.
    EXPECT_EQ(second.count(is_terminal<terminal::op::Input>), 0u);
  }
  {
    ScriptedHost host({});
    // Whether this desktop may write; while false, every input is refused as read-only.
    std::atomic<bool> driving{false};
    host.on([&](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
      if (!is_terminal<terminal::op::Input>(request) || driving.load()) return std::nullopt;
      // Both the code and the message matter: input_failure reads this as taken over only when the
      // two match, and otherwise passes on the host's words under another cause.
      return host_wire::error_response(host_wire::ErrorCode::CapabilityUnavailable, std::string(host_wire::kReadOnly));
    });
    HubWithTerminal rig(host);
    auto client = shared(rig.hub()).client.copy().client.lock();
    ASSERT_TRUE(client);
    // Runs the access watcher on a thread of its own, as it goes on following access changes while
    // the test types. The lambda is mutable so that its captures can be moved into the call.
    std::thread watching(
        [access = client->watch_access(), shared = state_of(rig.hub())]() mutable {
          watch_remote_access(std::move(access), std::move(shared));
        });
    // Gives up the test's own hold on the client, so it does not keep the client alive past the
    // disconnect below.
    client.reset();
    rig.hub().send_input("w:c:1", "x", false);
    // Unlike the lost connection above, this failure arrives with the host's answer, so the test
    // has to wait for it.
    ASSERT_TRUE(wait_until([&] { return rig.hub().input_notice() == taken; })) << rig.hub().input_notice().value_or("");
    // Set before the push, so the host already accepts input by the time the hub learns that it is
    // writable.
    driving = true;
    host.push(body::AccessChanged{host_wire::Access::Writable});
    EXPECT_TRUE(wait_until([&] { return !rig.hub().input_notice().has_value(); })) << "still: this desktop drives";
    // The one input is the refused "x"; the change of access alone took the notice back.
    EXPECT_EQ(host.count(is_terminal<terminal::op::Input>), 1u) << "taken back with no key typed";
    // The connection is ended before the join, since the watcher follows that connection's access.
    // The thread must be joined before it is destroyed, or the program terminates.
    host.close();
    ASSERT_TRUE(rig.rig.wait_disconnected());
    watching.join();
  }
}

TEST(HubInput, FailureTextsSayWhatHappened) {
  // Closed and timed out are looked up in a fixed table by kind, so no host answer is involved.
  // The timeout text says "may not", because the host could still write the input.
  EXPECT_EQ(input_failure_text(ClientError::closed()),
            "The terminal service isn't connected, so what you typed didn't reach the terminal.");
  EXPECT_EQ(input_failure_text(ClientError::timeout()),
            "The terminal service didn't answer in time, so what you typed may not have reached the terminal.");
  // The host's own words, never its code's name, whatever words the
  // request showed with it.
  const host_wire::StructuredError gone{host_wire::ErrorCode::NotFound, "terminal 7 does not exist"};
  // The second argument carries the code's name and the first does not; the expected text shows
  // that only the first is used.
  EXPECT_EQ(input_failure_text(ClientError::answered(gone, "NotFound: terminal 7 does not exist")),
            "What you typed didn't all reach the terminal; the terminal service answered: terminal 7 does not exist");
  // With an empty message, the host error's words fall back to "it failed", so the sentence never
  // ends at the colon.
  const host_wire::StructuredError bare{host_wire::ErrorCode::Internal, ""};
  EXPECT_EQ(input_failure_text(ClientError::answered(bare, "")),
            "What you typed didn't all reach the terminal; the terminal service answered: it failed");
  // Another desktop took the host over: said so, with the way back.
  const host_wire::StructuredError taken{host_wire::ErrorCode::CapabilityUnavailable,
                                         std::string(host_wire::kReadOnly)};
  EXPECT_EQ(input_failure_text(ClientError::answered(taken, taken.words())),
            "What you typed didn't reach the terminal: another desktop is driving it now. Take over to type here "
            "again.");
}

}  // namespace
}  // namespace korvale_desktop::machines::terminal_hub
