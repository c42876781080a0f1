// The client against a scripted host: what a real service won't do on
// purpose (hang, garble, refuse, announce fewer capabilities).
#include "host_client/host_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "host_client/handshakes.h"
#include "host_client/ping_answerer.h"
#include "host_client/testing/fake_host.h"
#include "host_wire/codec.h"
#include "platform/sys/pipe.h"
#include "platform/sys/thread_set.h"
#include "test_support/test_support.h"

namespace host_client::client {
namespace {

using namespace std::chrono_literals;
using testing::FakeHost;
using testing::FakeHostOptions;
namespace body = hw::body;

// Opens the client over the fake host's stream with a fixed token and desktop id, offering the
// full capability list. The five-second deadline covers handshake and attach together, so an
// opening that hangs fails as a time-out instead of stalling the run.
std::expected<Attached, ClientError> open(FakeHost& host, hw::Access access = hw::Access::Writable,
                                          bool take_over = false) {
  return HostClient::connect_over_until(host.client_stream(), "secret", "desk-a", access, take_over,
                                        remote_capabilities(), HostClient::Clock::now() + 5s);
}

// The opening spends request ids 1 and 2, so a test's first request of its own carries id 3. A
// failed opening is recorded here, but the test goes on with an empty Attached; callers therefore
// check a.client before they use it.
Attached attached(FakeHost& host) {
  auto opened = open(host);
  // error() may be read only when there is no value. GoogleTest evaluates the streamed part only
  // when the check fails, so this is in order.
  EXPECT_TRUE(opened) << opened.error().text();
  return opened ? std::move(*opened) : Attached{};
}

// A request on another thread, so the test can play the host meanwhile.
template <typename F>
auto in_background(F f) {
  // The launch policy matters: without it the call could be put off until get(), and a test
  // waiting in host.next() would wait for a request nobody has sent. The returned future also
  // joins its thread when destroyed, so a test that leaves early still waits for the call, whose
  // lambda refers to the test's locals.
  return std::async(std::launch::async, std::move(f));
}

TEST(HostClientOpening, HandshakeThenAttachWithTheirIdsAndEpochs) {
  FakeHost host({.capabilities = {"notes", "attention"}, .host_epoch = 4242});
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  // The host was set up with "notes" first, yet the negotiated list is expected in alphabetical
  // order; the comparison is sensitive to that order.
  EXPECT_EQ(a.client->negotiated().capabilities, (std::vector<std::string>{"attention", "notes"}));
  EXPECT_EQ(a.client->negotiated().host_epoch, 4242u);
  EXPECT_TRUE(a.client->has_capability("notes"));
  EXPECT_FALSE(a.client->has_capability("note")) << "a prefix is no capability";
  EXPECT_TRUE(a.client->writable());

  const auto frames = host.received();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].request_id, 1u);
  // The handshake carries epoch 0 because the host's epoch is learned from its answer. From the
  // attach on, frames carry the announced one, 4242 here.
  EXPECT_EQ(frames[0].session_epoch, 0u);
  const auto& hello = std::get<body::HandshakeRequest>(frames[0].body).payload;
  // The helper passes remote_capabilities(), so this check also ties that list to
  // hw::all_capabilities(), word for word and in the same order.
  EXPECT_EQ(hello.capabilities, hw::all_capabilities());
  EXPECT_EQ(hello.protocol_versions, (hw::VersionRange{1, 1}));
  EXPECT_EQ(frames[1].request_id, 2u);
  EXPECT_EQ(frames[1].session_epoch, 4242u);
  const auto& attach = std::get<body::Attach>(frames[1].body).payload;
  EXPECT_EQ(attach.desktop_id, "desk-a");
  EXPECT_EQ(attach.credential, "secret");
  EXPECT_EQ(attach.requested_access, hw::Access::Writable);
}

TEST(HostClientOpening, AdmittedAccessSetsTheWritableFlag) {
  for (const auto granted : {hw::Access::ReadOnly, hw::Access::Writable}) {
    FakeHost host({.capabilities = {}, .granted = granted});
    auto a = attached(host);
    ASSERT_TRUE(a.client);
    // Both rounds ask for Writable, the helper's default. In the ReadOnly round the flag can
    // therefore be false only because it follows what the host granted, not what was requested.
    EXPECT_EQ(a.client->writable(), granted == hw::Access::Writable);
  }
}

TEST(HostClientOpening, WrongAnswersEndTheAttemptWithTheirTexts) {
  struct Case {
    std::string name;
    hw::FrameBody handshake_answer;
    // Empty means the opening must stop after the handshake: the test then sends no second answer
    // and expects that no attach was written.
    std::optional<hw::FrameBody> attach_answer;
    hw::Access access = hw::Access::Writable;
    std::string text;
  };
  // A valid handshake whose one capability is "notes". Lacking "relay_access", it lets the
  // writable cases go on to attach but ends the relay case before it.
  const hw::FrameBody handshake = body::Handshake{hw::NegotiatedHandshake{1, 1, {"notes"}, 9}};
  const hw::FrameBody incompatible = hw::error_response(hw::ErrorCode::IncompatibleVersion, "no");
  const std::vector<Case> cases = {
      {"error instead of handshake", incompatible, std::nullopt, hw::Access::Writable,
       "protocol error: the handshake was refused: no"},
      {"pong to attach", handshake, body::Pong{}, hw::Access::Writable, "protocol error: unexpected attach reply Pong"},
      {"refused", handshake, body::AttachmentAdmission{hw::admission::Refused{hw::RefusalReason::AuthenticationFailed}},
       hw::Access::Writable, "korvaled refused the attachment: the service token did not match"},
      {"refused for another driver", handshake,
       body::AttachmentAdmission{hw::admission::Refused{hw::RefusalReason::WriterAlreadyAttached}},
       hw::Access::Writable, "korvaled refused the attachment: another desktop already drives it"},
      {"relay without relay_access", handshake, std::nullopt, hw::Access::Relay,
       "the Korvale server there is too old to relay while Korvale is closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host({.answer_opening = false});
    // With answer_opening off the fake host leaves the handshake and attach to the test, so the
    // opening has to block on another thread while this one answers it.
    auto opening = in_background([&] { return open(host, c.access); });
    auto hello = host.next();
    ASSERT_TRUE(hello);
    host.reply(*hello, c.handshake_answer);
    if (c.attach_answer) {
      auto attach = host.next();
      ASSERT_TRUE(attach);
      host.reply(*attach, *c.attach_answer);
    }
    auto result = opening.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.text);
    if (!c.attach_answer) {
      EXPECT_EQ(host.received().size(), 1u) << "stopped before attach";
    }
  }
}

// A host that offers relaying and then hangs up on the attach is a
// connection that ended (a service restarting, a cut), not a host too old
// to relay: nobody is told to update a host of this very version.
TEST(HostClientOpening, RelayAttachAnsweredByHangingUpIsAClosedConnection) {
  FakeHost host({.answer_opening = false});
  auto opening = in_background([&] { return open(host, hw::Access::Relay); });
  auto hello = host.next();
  ASSERT_TRUE(hello);
  // Announcing "relay_access" takes the opening past the check that ends with RelayUnsupported.
  // The attach is then really sent, and the next() below takes it before the host closes without
  // answering.
  host.reply(*hello, body::Handshake{hw::NegotiatedHandshake{1, 1, {"relay_access"}, 9}});
  ASSERT_TRUE(host.next());
  host.close();
  auto result = opening.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ClientError::Kind::Closed);
  EXPECT_EQ(result.error().text().find("too old"), std::string::npos) << result.error().text();
}

TEST(HostClientOpening, PassedDeadlineTimesOut) {
  FakeHost host({.answer_opening = false});
  // The deadline is already a second in the past, so nothing is left for the first step. The host
  // answers no opening frames in this test, so no reply can race with the time-out.
  auto result = HostClient::connect_over_until(host.client_stream(), "t", "d", hw::Access::Writable, false,
                                               remote_capabilities(), HostClient::Clock::now() - 1s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "timed out waiting for korvaled");
}

// ---- requests and replies

TEST(HostClientRequests, ConcurrentRequestsGetTheirOwnAnswers) {
  FakeHost host;
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  // Each request's frame is taken from the host before the next request starts. That fixes which
  // one gets which id: 3 for the ping and 4 for the login path, after the two used by the opening.
  auto first = in_background([&] { return a.client->request_within(body::Ping{}, 5s); });
  auto one = host.next();
  auto second = in_background([&] { return a.client->request_within(body::LoginPath{}, 5s); });
  auto two = host.next();
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->request_id, 3u);
  EXPECT_EQ(two->request_id, 4u);
  // 77 is the epoch the fake host announces when a test sets none.
  EXPECT_EQ(two->session_epoch, 77u);
  // Answered in reverse order, and an answer nobody waits for in between.
  host.send(999, body::Pong{});
  // The two replies differ in kind, so an answer routed by order of arrival instead of by id would
  // show up as the wrong type in the checks below.
  host.reply(*two, body::LoginPathIs{"/bin"});
  host.reply(*one, body::Pong{});
  auto answer_two = second.get();
  auto answer_one = first.get();
  ASSERT_TRUE(answer_one && answer_two);
  EXPECT_TRUE(std::holds_alternative<body::Pong>(*answer_one));
  EXPECT_EQ(std::get<body::LoginPathIs>(*answer_two).path, "/bin");
}

TEST(HostClientRequests, LateAnswerIsDroppedAndIdsRunOn) {
  FakeHost host;
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  // Nobody answers within the 50 ms, so the request gives up. Its frame is still queued at the
  // fake host, where next() finds it and lets the test reply too late.
  auto late = a.client->request_within(body::Ping{}, 50ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "timed out waiting for korvaled");
  auto asked = host.next();
  ASSERT_TRUE(asked);
  host.reply(*asked, body::Pong{});

  auto next = in_background([&] { return a.client->request_within(body::Ping{}, 5s); });
  auto again = host.next();
  ASSERT_TRUE(again);
  // The timed-out request's id is not used again. Were it reused, the late Pong could be taken for
  // the answer to this second request.
  EXPECT_EQ(again->request_id, *asked->request_id + 1);
  // An unusual reply to a ping, chosen on purpose: request_within returns whatever kind answers
  // the id, and this one cannot be confused with the late Pong.
  host.reply(*again, body::ShutdownAccepted{});
  auto answer = next.get();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(std::holds_alternative<body::ShutdownAccepted>(*answer)) << "not the late Pong";
}

// Builds the four-byte length that precedes a frame's body, lowest byte first. For example
// 1048577, which is 0x00100001, becomes the bytes 01 00 10 00.
std::string prefix(std::uint32_t length) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((length >> (8 * i)) & 0xff);
  return out;
}

TEST(HostClientReader, MalformedFramesAreSkippedAndTheStreamStaysInStep) {
  FakeHost host;
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  auto waiting = in_background([&] { return a.client->request_within(body::Ping{}, 5s); });
  auto asked = host.next();
  ASSERT_TRUE(asked);
  // A complete JSON object followed by a stray x: the start of the body parses, but the body as a
  // whole is not one JSON value.
  const std::string trailing = R"({"protocol_version":1,"session_epoch":1,"body":{"kind":"pong"}} x)";
  // The three bad frames are an empty body, five bytes that are not JSON, and an object with
  // trailing text. Their length prefixes are all correct, so the reader can drop each body and
  // still find where the next frame starts.
  host.send_raw(prefix(0));
  host.send_raw(prefix(5) + "hello");
  host.send_raw(prefix(static_cast<std::uint32_t>(trailing.size())) + trailing);
  // This reply can reach its request only if the reader stands exactly on a frame boundary after
  // the three skipped bodies.
  host.reply(*asked, body::Pong{});
  auto answer = waiting.get();
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_TRUE(std::holds_alternative<body::Pong>(*answer));
}

// The host asks whether the desktop is there: each ping is answered under
// its own id, also one that carries the id of a request still waiting,
// which then gets its own answer.
TEST(HostClientReader, TheHostsPingsAreAnsweredAndNeverTakenForAnAnswer) {
  FakeHost host;
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  auto waiting = in_background([&] { return a.client->request_within(body::LoginPath{}, 10s); });
  auto asked = host.next();
  ASSERT_TRUE(asked && asked->request_id);
  // The first round reuses the id of the login path request that is still waiting, the second an
  // id the client never issued. A reader that matched on the id alone would hand the first ping to
  // that request as its answer.
  for (const std::uint64_t id : {*asked->request_id, std::uint64_t{900}}) {
    host.send(id, body::Ping{});
    auto pong = host.next();
    ASSERT_TRUE(pong) << "ping " << id << " not answered";
    EXPECT_TRUE(std::holds_alternative<body::Pong>(pong->body));
    EXPECT_EQ(pong->request_id, id);
  }
  // The request is answered only after both pings, so it must have stayed registered through a
  // ping bearing its own id.
  host.reply(*asked, body::LoginPathIs{"/usr/bin"});
  auto answer = waiting.get();
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_TRUE(std::holds_alternative<body::LoginPathIs>(*answer));
}

// With a ping answerer installed (the desktop's window loop), a ping's
// pong goes out only when the job handed to the answerer runs: a request
// written meanwhile reaches the host first. Once the answerer is removed,
// the reader answers at once again; a job that runs after its connection
// ended harms nothing.
TEST(HostClientReader, WithAPingAnswererAPongGoesOutOnlyWhenItsJobRuns) {
  // Guards jobs, which the answerer's callback fills while the client's reader handles a ping and
  // which the test thread reads. Both are declared ahead of the host and client, so they are
  // destroyed after them.
  std::mutex mutex;
  std::vector<SendPong> jobs;
  const auto handed = [&] {
    std::lock_guard lock(mutex);
    return jobs.size();
  };
  // Returns a copy, so the lock is released before the job runs. at() throws if the job was never
  // handed over, rather than reading past the end.
  const auto job = [&](size_t i) {
    std::lock_guard lock(mutex);
    return jobs.at(i);
  };
  // Takes an optional because host.next() comes back empty when no frame arrives; that counts as
  // no pong.
  const auto ponged = [](const std::optional<hw::HostFrame>& frame, std::uint64_t id) {
    return frame && std::holds_alternative<body::Pong>(frame->body) && frame->request_id == id;
  };
  FakeHost host;
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  {
    // Installed for the length of this block. Its destruction at the closing brace is what returns
    // the answering of pings to the reader.
    PingAnswerer answerer([&](SendPong send) {
      std::lock_guard lock(mutex);
      jobs.push_back(std::move(send));
    });
    host.send(41, body::Ping{});
    // The request below must not start before the ping has been handed on. Otherwise it could
    // reach the host first merely because the ping was not read yet, and the order would prove
    // nothing.
    ASSERT_TRUE(test_support::wait_until([&] { return handed() == 1; }, 10s)) << "the ping was not handed on";
    auto waiting = in_background([&] { return a.client->request_within(body::LoginPath{}, 10s); });
    auto asked = host.next();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(std::holds_alternative<body::LoginPath>(asked->body)) << "the pong went out before its job ran";
    host.reply(*asked, body::LoginPathIs{"/usr/bin"});
    // The request completes while the pong is still held back, so a job that has not run blocks
    // neither the reader nor other writers.
    ASSERT_TRUE(waiting.get());

    job(0)();
    EXPECT_TRUE(ponged(host.next(), 41)) << "the job sent no pong";
    // The job for this ping is left unrun on purpose. It is kept until the connection has ended
    // and is run then.
    host.send(42, body::Ping{});
    ASSERT_TRUE(test_support::wait_until([&] { return handed() == 2; }, 10s));
  }
  host.send(43, body::Ping{});
  EXPECT_TRUE(ponged(host.next(), 43)) << "the reader did not answer once the answerer was gone";
  // Ping 43 was answered by the reader itself; a count still at two shows that it was not handed
  // to the removed answerer as well.
  EXPECT_EQ(handed(), 2u);

  // Drops the test's client and records stream, which ends the connection. The job kept from ping
  // 42 now has no live connection to write to.
  a = {};
  job(1)();
  EXPECT_FALSE(host.next()) << "sent after the connection ended";
}

TEST(HostClientReader, FramingErrorsEndTheConnection) {
  struct Case {
    std::string name;
    std::string bytes;
    // Whether the host must also close its end before the reader can tell that the frame is
    // broken.
    bool hang_up = false;
  };
  // An oversized length is decisive by itself, so that case leaves the stream open. The other two
  // merely leave the reader waiting, for two more prefix bytes or for 90 of the 100 announced body
  // bytes, until the host closes. The explicit size 2 keeps the zero byte in the cut prefix.
  const std::vector<Case> cases = {
      {"prefix above the bound", prefix(1048577)},
      {"prefix cut short", std::string("\x05\x00", 2), true},
      {"body cut short", prefix(100) + "{\"protocol", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    auto a = attached(host);
    ASSERT_TRUE(a.client);
    auto waiting = in_background([&] { return a.client->request_within(body::Ping{}, 10s); });
    // Taking the ping off the wire first makes sure the request was already waiting when the
    // broken bytes arrive.
    ASSERT_TRUE(host.next());
    host.send_raw(c.bytes);
    if (c.hang_up) host.close();
    auto answer = waiting.get();
    ASSERT_FALSE(answer);
    // The text tells this apart from the request's own ten-second time-out, which would read
    // "timed out waiting for korvaled".
    EXPECT_EQ(answer.error().text(), "connection closed");
    EXPECT_FALSE(a.records.recv()) << "the records stream ends with the reader";
    if (!c.hang_up) {
      // The stream is still open, so the frame is written, but no reader
      // would route an answer: it fails at once, not at its time-out.
      auto later = a.client->request_within(body::Ping{}, 60s);
      ASSERT_FALSE(later);
      EXPECT_EQ(later.error().kind(), ClientError::Kind::Closed);
    }
  }
}

TEST(HostClientReader, FrameAtTheBoundIsRouted) {
  FakeHost host;
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  auto waiting = in_background([&] { return a.client->request_within(body::Ping{}, 5s); });
  auto asked = host.next();
  ASSERT_TRUE(asked);
  // An answer padded with white space to exactly the bound.
  std::string json = R"({"protocol_version":1,"session_epoch":77,"request_id":)" + std::to_string(*asked->request_id) +
                     R"(,"stream":null,"body":{"kind":"pong"}})";
  // White space after a JSON value is legal, so the padded body stays well formed. The bound
  // applies to the body alone: the four prefix bytes are not counted in it.
  json.append(hw::codec::kFrameBound - json.size(), ' ');
  host.send_raw(prefix(static_cast<std::uint32_t>(json.size())) + json);
  auto answer = waiting.get();
  ASSERT_TRUE(answer) << answer.error().text();
}

TEST(HostClientReader, HostGoingAwayFailsEveryWaitingRequestAtOnce) {
  FakeHost host;
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  std::vector<std::future<std::expected<hw::FrameBody, ClientError>>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(in_background([&] { return a.client->request_within(body::Ping{}, 60s); }));
    // Each frame is taken before the next request starts, so all three are on the wire and waiting
    // when the host closes.
    ASSERT_TRUE(host.next());
  }
  host.close();
  for (auto& w : waiting) {
    ASSERT_EQ(w.wait_for(10s), std::future_status::ready) << "not held until the 60 s time-out";
    auto answer = w.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), ClientError::Kind::Closed);
  }
  EXPECT_FALSE(a.records.recv());
  EXPECT_TRUE(a.records.closed());
  auto after = a.client->request_within(body::Ping{}, 1s);
  ASSERT_FALSE(after);
  // The host's end is closed here, so the request already fails on writing its frame and reports
  // Codec. In the framing test above the stream stays open, the write succeeds, and the same late
  // request reports Closed.
  EXPECT_EQ(after.error().kind(), ClientError::Kind::Codec) << after.error().text();
}

TEST(HostClientReader, PushesReachTheirStreams) {
  FakeHost host({.capabilities = {"notes", "open_urls"}});
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  // Terminal records flow without asking; a records frame with a request
  // id is a reply, never a push.
  hw::terminal::TerminalRecords batch;
  batch.terminal_id = 3;
  // Three frames in a row: a real push, the same batch under an id that nobody waits for, and a
  // response without an id. Only the first may reach the records stream; the queue is checked for
  // leftovers at the end of the test.
  host.push(body::TerminalRecords{batch});
  host.send(12345, body::TerminalRecords{batch});
  host.push(body::Response{hw::ProtocolResponse::ok()});
  auto got = a.records.recv_for(5s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->terminal_id, 3u);

  // Access changes update the flag whether or not anybody watches.
  host.push(body::AccessChanged{hw::Access::ReadOnly});
  // Nobody answers this ping. Its 50 ms give the reader time to take in the access change, and the
  // Timeout kind, instead of Closed, shows that the connection is still up.
  ASSERT_TRUE(a.client->request_within(body::Ping{}, 50ms).error().kind() == ClientError::Kind::Timeout);
  EXPECT_FALSE(a.client->writable());
  auto access = a.client->watch_access();
  host.push(body::AccessChanged{hw::Access::Writable});
  auto changed = access.recv_for(5s);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, hw::Access::Writable);
  EXPECT_TRUE(a.client->writable());
  EXPECT_FALSE(access.try_recv()) << "the earlier change was not kept for a later watcher";

  // So does the word of a driver that stopped answering.
  EXPECT_TRUE(a.client->driver_answering());
  host.push(body::DriverState{false});
  // No watcher exists yet, so the flag itself is polled. Opening the watcher only after the change
  // to false was taken in means the first item it can receive is the later true.
  ASSERT_TRUE(test_support::wait_until([&] { return !a.client->driver_answering(); }));
  auto driver = a.client->watch_driver();
  host.push(body::DriverState{true});
  auto answering = driver.recv_for(5s);
  ASSERT_TRUE(answering);
  EXPECT_TRUE(*answering);
  EXPECT_TRUE(a.client->driver_answering());
  // The driver pushes were sent after the batch with id 12345 and have been handled by now, so an
  // empty queue means that batch was dropped, not that it is still on its way.
  EXPECT_EQ(a.records.queued(), 0u);
}

// ---- subscriptions

TEST(HostClientSubscriptions, NewerSubscriptionTakesOverAndTheOlderEnds) {
  FakeHost host({.capabilities = {"notes"}});
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  // Plays both sides of one subscription: the client's call blocks on another thread until the
  // host's ok is sent from here.
  auto subscribe = [&] {
    auto pending = in_background([&] { return a.client->subscribe_notes(); });
    auto asked = host.next();
    EXPECT_TRUE(asked && std::holds_alternative<body::NotesSubscribe>(asked->body));
    host.reply(*asked, hw::ok_response());
    return pending.get();
  };
  auto first = subscribe();
  ASSERT_TRUE(first);
  host.push(body::NoteChanged{"w", "main", 7});
  auto note = first->recv_for(5s);
  ASSERT_TRUE(note);
  EXPECT_EQ(*note, (NoteChange{"w", "main", 7}));
  host.push(body::NoteChanged{"w", "main", 8});
  // Wait until that push is in before replacing the subscriber.
  ASSERT_TRUE(test_support::wait_until([&] { return first->queued() == 1; }));
  auto second = subscribe();
  ASSERT_TRUE(second);
  host.push(body::NoteChanged{"w", "main", 9});
  // Replacing a subscriber does not discard what it already holds: note 8 is still delivered, and
  // the stream ends after it.
  EXPECT_EQ(first->recv_for(5s)->node, 8u);
  EXPECT_FALSE(first->recv_for(5s)) << "the first stream ends after what it held";
  // The new stream starts with 9. Note 8 arrived before the takeover and is not repeated to the
  // newer subscriber.
  EXPECT_EQ(second->recv_for(5s)->node, 9u);
}

TEST(HostClientSubscriptions, StreamsEndWithTheConnectionWhileTheClientIsStillHeld) {
  FakeHost host({.capabilities = {"open_urls"}});
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  auto pending = in_background([&] { return a.client->subscribe_urls(); });
  auto asked = host.next();
  ASSERT_TRUE(asked);
  host.reply(*asked, hw::ok_response());
  auto urls = pending.get();
  ASSERT_TRUE(urls);
  host.push(body::OpenUrl{"https://a.test/"});
  ASSERT_TRUE(test_support::wait_until([&] { return urls->queued() == 1; }));

  // A subscriber thread keeps the client; hanging up still ends its stream.
  a.client->hang_up();
  EXPECT_EQ(urls->recv_for(5s), "https://a.test/");
  EXPECT_FALSE(urls->recv_for(5s)) << "the stream ends after what it held";
  EXPECT_FALSE(a.client->subscribe_urls()) << "a later subscription fails at once";
}

// Copies one stream into another until either ends or the set stops.
void copy_between(int from, int to, const sys::ThreadSet& copiers) {
  char buffer[4096];
  // Waits for input or for the set's stop signal. A plain read on a quiet descriptor would block,
  // and the thread could not be ended while the other side stays open.
  while (sys::readable_before_stop(from, copiers.stop_fd())) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    // End of input, a read error and a short or failed write all end the copying. The test of n
    // comes first, so a negative count is never converted to a size.
    if (n <= 0 || ::write(to, buffer, static_cast<size_t>(n)) != n) return;
  }
}

// A link over pipes, as a remote machine's transport gives one, whose far
// end stays open (the far side does not notice): neither a pipe's shutdown
// nor its end of file wakes the reader, yet hanging up ends the streams at
// once and dropping the client leaves no reader behind.
TEST(HostClientReader, ALinkOverPipesEndsItsReaderWithTheClient) {
  FakeHost host({.capabilities = {"open_urls"}});
  const transport::SharedStream socket = host.client_stream();
  // Each pipe is split between the two sides: the client gets the read end of to_client and the
  // write end of to_host, while the copiers keep the opposite ends and join them to the fake
  // host's socket.
  auto to_client = sys::make_pipe();
  auto to_host = sys::make_pipe();
  ASSERT_TRUE(to_client && to_host);
  // Declared after the socket and the pipes whose descriptors its threads use, so it is destroyed
  // before they are.
  sys::ThreadSet copiers;
  ASSERT_TRUE(
      copiers.spawn("korvale-test", [&] { copy_between(socket.read->get(), to_client->write_end.get(), copiers); }));
  ASSERT_TRUE(
      copiers.spawn("korvale-test", [&] { copy_between(to_host->read_end.get(), socket.write->get(), copiers); }));
  // The checks below compare with this count instead of with zero, so they measure only the reader
  // this test adds.
  const size_t readers_before = test_support::threads_named("korvale-host-client-reader");
  {
    // Only the client's two pipe ends are moved in. The write end of to_client stays with the
    // test, so the client's reader sees no end of file on its pipe.
    auto opened = HostClient::connect_over_until(
        transport::SharedStream::pipes(std::move(to_client->read_end), std::move(to_host->write_end)), "secret",
        "desk-a", hw::Access::Writable, false, remote_capabilities(), HostClient::Clock::now() + 5s);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(test_support::threads_named("korvale-host-client-reader"), readers_before + 1);
    auto pending = in_background([&] { return opened->client->subscribe_urls(); });
    auto asked = host.next();
    ASSERT_TRUE(asked);
    host.reply(*asked, hw::ok_response());
    auto urls = pending.get();
    ASSERT_TRUE(urls);
    // The far side is told nothing and closes nothing; the two streams checked below have to end
    // through the client's own doing.
    opened->client->hang_up();
    EXPECT_FALSE(urls->recv_for(5s)) << "hanging up ends the streams of a link over pipes too";
    EXPECT_FALSE(opened->records.recv_for(5s));
  }
  // Joined when the client went: gone, not waiting on a pipe for ever.
  EXPECT_TRUE(test_support::wait_until(
      [&] { return test_support::threads_named("korvale-host-client-reader") == readers_before; }));
  // The copier reading the fake host's socket may still be waiting, since nobody has closed that
  // side. The stop signal wakes it.
  copiers.stop();
}

TEST(HostClientSubscriptions, RefusedResubscribeKeepsTheWorkingOneAndLosesNothing) {
  FakeHost host({.capabilities = {"open_urls"}});
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  auto pending = in_background([&] { return a.client->subscribe_urls(); });
  auto asked = host.next();
  ASSERT_TRUE(asked);
  host.reply(*asked, hw::ok_response());
  auto working = pending.get();
  ASSERT_TRUE(working);

  auto refused = in_background([&] { return a.client->subscribe_urls(); });
  asked = host.next();
  ASSERT_TRUE(asked);
  // Sent between the new request and its refusal. If the client replaced the subscriber as soon as
  // it asked, this address would go to a stream that is then thrown away; the working subscription
  // has to receive it.
  host.push(body::OpenUrl{"https://example.test/while-asking"});
  host.reply(*asked, hw::error_response(hw::ErrorCode::Internal, "not now"));
  auto failed = refused.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "protocol error: not now");
  host.push(body::OpenUrl{"https://example.test/after"});
  // Both addresses arrive in the order they were sent, so the refused attempt neither ended the
  // first stream nor left a gap in it.
  EXPECT_EQ(working->recv_for(5s), "https://example.test/while-asking");
  EXPECT_EQ(working->recv_for(5s), "https://example.test/after");
}

TEST(HostClientSubscriptions, AttentionSnapshotThenUpdatesWithoutAGap) {
  FakeHost host({.capabilities = {"attention"}});
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  auto pending = in_background([&] { return a.client->subscribe_attention(); });
  auto asked = host.next();
  ASSERT_TRUE(asked);
  hw::attention::AttentionUpdate early;
  early.peer_id = "w:c:2";
  early.event = hw::attention::event::Bell{};
  // Pushed after the client asked but before the snapshot answers it. The update stream must
  // already be collecting at that point, or this event would appear in neither the snapshot nor
  // the updates.
  host.push(body::Attention{early});
  hw::attention::AttentionUpdate current;
  current.peer_id = "w:c:1";
  current.event = hw::attention::event::Bell{};
  host.reply(*asked, body::AttentionSnapshot{{current}});
  auto subscription = pending.get();
  ASSERT_TRUE(subscription) << subscription.error().text();
  ASSERT_EQ(subscription->snapshot.size(), 1u);
  EXPECT_EQ(subscription->snapshot[0].peer_id, "w:c:1");
  auto update = subscription->updates.recv_for(5s);
  ASSERT_TRUE(update);
  // The early event comes out of the update stream, while w:c:1 is in the snapshot alone.
  EXPECT_EQ(update->peer_id, "w:c:2");
}

TEST(HostClientSubscriptions, AttentionAnswersThatAreNoSnapshot) {
  // An ok is not enough here, since the method needs the snapshot itself; it is reported as an
  // unexpected reply. A refusal is shown in the host's own words instead.
  const std::vector<std::pair<hw::FrameBody, std::string>> cases = {
      {hw::ok_response(), "protocol error: unexpected reply " + hw::ok_response().debug_text()},
      {hw::error_response(hw::ErrorCode::CapabilityUnavailable, "off"), "protocol error: off"},
  };
  for (const auto& [answer, text] : cases) {
    FakeHost host({.capabilities = {"attention"}});
    auto a = attached(host);
    ASSERT_TRUE(a.client);
    auto pending = in_background([&] { return a.client->subscribe_attention(); });
    auto asked = host.next();
    ASSERT_TRUE(asked);
    host.reply(*asked, answer);
    auto result = pending.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), text);
  }
}

// ---- capability gates: nothing reaches the wire

TEST(HostClientGates, MissingCapabilitySendsNothing) {
  // The announced words are close to what is asked but not sufficient: "portals" does not cover
  // portal_adopt, "project_files" does not cover a share, and "bridge_federation" covers neither
  // bridge_sync nor bridge_queue.
  FakeHost host({.capabilities = {"portals", "project_files", "bridge_federation"}});
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  const HostClient& c = *a.client;
  const hw::portal::PortalRef portal{{"w", "c", "base"}, 4};
  // For the methods that report a missing capability as an error. A call that succeeds yields
  // "(sent)", which matches none of the expected texts.
  auto text = [](const auto& result) {
    if (result) return std::string("(sent)");
    EXPECT_EQ(result.error().kind(), ClientError::Kind::Unsupported) << result.error().text();
    return result.error().text();
  };
  struct Case {
    std::string name;
    std::function<std::string()> call;
    std::string expected;
  };
  // Two ways of declining are covered. The calls through text() fail with Unsupported; the later
  // ones succeed with an empty result, be it no value, an empty list or false. There value()
  // throws if the call failed, so an error cannot pass for "nothing".
  const std::vector<Case> cases = {
      {"portal_adopt", [&] { return text(c.portal_adopt(portal, "t")); },
       "protocol error: this host cannot give popups portals of their own"},
      {"subscribe_urls", [&] { return text(c.subscribe_urls()); },
       "protocol error: this korvaled does not send web addresses"},
      {"subscribe_notes", [&] { return text(c.subscribe_notes()); },
       "protocol error: this korvaled does not report note changes"},
      {"subscribe_intents", [&] { return text(c.subscribe_intents()); },
       "protocol error: this korvaled does not route canvas intents"},
      {"subscribe_attention", [&] { return text(c.subscribe_attention()); },
       "protocol error: this korvaled does not report attention"},
      {"list_directory", [&] { return text(c.list_directory({})); },
       "protocol error: this korvaled does not list folders"},
      {"workspace_load", [&] { return text(c.workspace_load("w")); },
       "protocol error: this korvaled does not keep canvas documents"},
      {"find_programs", [&] { return text(c.find_programs({"git"})); },
       "protocol error: this korvaled does not look for programs"},
      {"bridge_sync", [&] { return text(c.bridge_sync({})); }, "protocol error: this korvaled does not run the bridge"},
      {"bridge_queue", [&] { return text(c.bridge_queue({})); },
       "protocol error: this korvaled does not report queued tasks"},
      {"usage_stats_clear", [&] { return text(c.usage_stats_clear("me")); },
       "protocol error: this host does not collect usage statistics"},
      {"files share", [&] { return c.files(hw::files::request::Share{}).value() ? "reply" : "nothing"; }, "nothing"},
      {"journal", [&] { return std::to_string(c.journal(0).value().size()); }, "0"},
      {"login_path", [&] { return c.login_path().value() ? "path" : "nothing"; }, "nothing"},
      {"remove_canvas", [&] { return c.remove_canvas("w", "c", std::nullopt).value() ? "count" : "nothing"; },
       "nothing"},
      {"relay_plan", [&] { return c.relay_plan({}, {}).value() ? "stored" : "nothing"; }, "nothing"},
      {"relay_claim", [&] { return c.relay_claim({}).value() ? "claimed" : "nothing"; }, "nothing"},
      {"askpass_offer", [&] { return c.askpass_offer({}).value() ? "true" : "false"; }, "false"},
  };
  for (const auto& cs : cases) {
    EXPECT_EQ(cs.call(), cs.expected) << cs.name;
  }
  // The two frames are the handshake and the attach. The short wait in the next check gives a
  // frame still on its way a chance to show up.
  EXPECT_EQ(host.received().size(), 2u) << "only the opening was written";
  EXPECT_FALSE(host.next(20ms));
}

// ---- how a host's refusal reads

TEST(HostClientRequests, RefusalsReadInTheirMethodsForm) {
  // These words let the four calls below past their capability checks, so what they return comes
  // from the host's reply.
  FakeHost host({.capabilities = {"bind_directory", "bridge", "project_files", "workspace"}});
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  const HostClient& c = *a.client;
  auto refusal = hw::error_response(hw::ErrorCode::CapabilityUnavailable, std::string(hw::kReadOnly));
  // Answers whichever request arrives next. It returns nothing, which is what allows the fatal
  // ASSERT_TRUE inside it.
  auto answer_next = [&](hw::FrameBody reply) {
    auto asked = host.next();
    ASSERT_TRUE(asked);
    host.reply(*asked, std::move(reply));
  };
  auto text = [](const auto& result) { return result ? std::string("(ok)") : result.error().text(); };

  auto listed = in_background([&] { return text(c.list_directory({})); });
  answer_next(refusal);
  EXPECT_EQ(listed.get(), "protocol error: read-only: another desktop is driving this host");

  auto synced = in_background([&] { return text(c.bridge_sync({})); });
  answer_next(refusal);
  EXPECT_EQ(synced.get(), "protocol error: read-only: another desktop is driving this host");

  auto files = in_background([&] { return text(c.files(hw::files::request::Read{"/r", "a"})); });
  answer_next(refusal);
  EXPECT_EQ(files.get(), "protocol error: read-only: another desktop is driving this host");

  auto loaded = in_background([&] { return text(c.workspace_load("w")); });
  // A load must bring back a document, so a bare ok counts as an unexpected reply and not as an
  // empty workspace.
  answer_next(hw::ok_response());
  EXPECT_EQ(loaded.get(), "protocol error: unexpected reply " + hw::ok_response().debug_text());
}

// Whatever words a method shows, the code the host answered with stays with
// the error, the caller's-mistake codes included (they cross the wire under
// a fallback code).
TEST(HostClientRequests, TheHostsCodeIsKeptWithItsError) {
  FakeHost host({.capabilities = {"bridge", "portals", "workspace"}});
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  const HostClient& c = *a.client;
  using Failure = std::optional<ClientError>;
  // Reduces results of different value types to one optional error, so that a single table can
  // hold calls to different methods.
  const auto failure = [](const auto& result) -> Failure {
    if (result) return std::nullopt;
    return result.error();
  };
  const struct {
    const char* what;
    std::function<Failure()> call;
    hw::FrameBody reply;
    // Empty where the client itself rejected the reply. The host sent no error in that case, so
    // host_error() must have nothing to give.
    std::optional<hw::ErrorCode> code;
    std::string text;
  } cases[] = {
      {"a save too large", [&] { return failure(c.workspace_save({"w", hw::JsonValue{"{}"}, 0})); },
       hw::error_response(hw::ErrorCode::TooLarge, "workspace: too big"), hw::ErrorCode::TooLarge,
       "protocol error: workspace: too big"},
      {"a relayed canvas that is older", [&] { return failure(c.bridge_sync({})); },
       hw::error_response(hw::ErrorCode::Conflict, "bridge: older"), hw::ErrorCode::Conflict,
       "protocol error: bridge: older"},
      {"a portal that is not there", [&] { return failure(c.portal_close({{"w", "c", "base"}, 1})); },
       hw::error_response(hw::ErrorCode::InvalidRequest, "no such portal"), hw::ErrorCode::InvalidRequest,
       "protocol error: no such portal"},
      {"a reply of the wrong kind", [&] { return failure(c.portal_close({{"w", "c", "base"}, 1})); },
       body::Handshake{}, std::nullopt, "protocol error: unexpected reply Handshake"},
  };
  for (const auto& cs : cases) {
    auto pending = in_background(cs.call);
    auto asked = host.next();
    ASSERT_TRUE(asked) << cs.what;
    host.reply(*asked, cs.reply);
    const Failure failed = pending.get();
    ASSERT_TRUE(failed) << cs.what;
    // Compares just the beginning, because an unexpected reply's text may go on with the frame's
    // contents after its kind.
    EXPECT_EQ(failed->text().substr(0, cs.text.size()), cs.text) << cs.what;
    if (cs.code) {
      ASSERT_TRUE(failed->host_error()) << cs.what;
      EXPECT_EQ(failed->host_error()->code, *cs.code) << cs.what;
    } else {
      EXPECT_FALSE(failed->host_error()) << cs.what;
    }
  }
}

TEST(HostClientRequests, ExpectOkForms) {
  FakeHost host({.capabilities = {"portals"}});
  auto a = attached(host);
  ASSERT_TRUE(a.client);
  // Four answers to the same call, in turn on one connection, so a refusal or a stray kind must
  // leave it usable for the next. A refusal with an empty message takes its words from the code:
  // NotFound reads "it was not found".
  const std::vector<std::pair<hw::FrameBody, std::string>> cases = {
      {hw::ok_response(), "(ok)"},
      {hw::error_response(hw::ErrorCode::NotFound, "no portal"), "protocol error: no portal"},
      {hw::error_response(hw::ErrorCode::NotFound, ""), "protocol error: it was not found"},
      {body::Handshake{}, "protocol error: unexpected reply Handshake"},
  };
  for (const auto& [reply, expected] : cases) {
    auto closing = in_background([&] {
      auto r = a.client->portal_close({{"w", "c", "base"}, 1});
      return r ? std::string("(ok)") : r.error().text();
    });
    auto asked = host.next();
    ASSERT_TRUE(asked);
    host.reply(*asked, reply);
    EXPECT_EQ(closing.get().substr(0, expected.size()), expected);
  }
}

// ---- the local connection and its guard against a hung handshake

TEST(HostClientLocal, HungHandshakeStopsLaterAttemptsUntilItEnds) {
  testing::SilentListener silent;
  // Asks the same address each time with a 300 ms limit. The guard against hung handshakes goes by
  // address, so the three attempts below affect one another.
  auto connect = [&] {
    return HostClient::connect_as_within(silent.address(), "t", "d", hw::Access::Writable, true, 300ms);
  };
  auto first = connect();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().text(), "timed out waiting for korvaled");

  // Makes sure the first connection has been counted, so that the later check for exactly one
  // shows the second attempt made none.
  ASSERT_TRUE(test_support::wait_until([&] { return silent.accepted() == 1; }));
  auto second = connect();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "korvaled hasn't answered an earlier connection yet");
  // The reported wait belongs to the earlier handshake. The first attempt held its caller for the
  // full 300 ms before this one began, so the figure cannot be smaller.
  EXPECT_GE(second.error().waited(), 300ms);
  EXPECT_EQ(silent.accepted(), 1u) << "refused at once, without connecting";

  silent.hang_up();
  // Closing the connection ends the abandoned handshake, but on its own thread and a little later.
  // Connecting before the count is back to zero would be refused again.
  ASSERT_TRUE(test_support::wait_until([&] { return handshakes::running(silent.address()) == 0; }));
  auto third = connect();
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().kind(), ClientError::Kind::Timeout) << "tried again, not refused";
  // The third attempt also leaves a handshake running; closing its connection lets that thread
  // end.
  silent.hang_up();
}

TEST(HostClientLocal, ConnectFailuresNameTheAddress) {
  // An address in a form the client does not know. The inner reason names the address again, which
  // is why it appears twice in the text.
  auto unknown = HostClient::connect_as_within("tcp:127.0.0.1:1", "t", "d", hw::Access::Writable, false, 1s);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(),
            "could not connect to korvaled at tcp:127.0.0.1:1: unknown korvaled address tcp:127.0.0.1:1");
  // The "unix:" form is known, so this failure comes from the operating system: the socket file
  // does not exist, and the text carries the system's message with its number.
  auto missing =
      HostClient::connect_as_within("unix:/nonexistent/korvaled.sock", "t", "d", hw::Access::Writable, false, 1s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "could not connect to korvaled at unix:/nonexistent/korvaled.sock: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace host_client::client
