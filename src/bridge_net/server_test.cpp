/*
 * Runs a bridge server and talks to it over its Unix socket, checking both the replies and the
 * state behind them. Except for the endpoint name test, each test builds a Served fixture from a
 * topology of agents, opens client connections on it and sends encoded request lines as agent 1
 * (Alice) or agent 2 (Bob). Where a reply cannot show what happened, the test locks the shared
 * bridge and looks there, polling with wait_until while a connection thread may still be at work.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge_net/endpoint_name.h"
#include "bridge_net/testing/served.h"
#include "bridge_wire/frame.h"
#include "platform/sys/unix_socket.h"

namespace bridge_net::server {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::alice_and_bob;
using bridge_core_testing::LineClient;
using bridge_core_testing::peer_edge;
using bridge_core_testing::request_of;
using bridge_core_testing::topology;
using bridge_net_testing::Served;
namespace bw = bridge_wire;
using Cmd = bw::WireCommand;
using Resp = bw::WireResponse;

// Another bridge of its own: a stopped server stops its shared state for good.
std::shared_ptr<Shared> another() {
  bridge_core::tasks::TaskStore store;
  store.resume("s");
  // The null saver makes settle() skip the write and count it as a success, so these servers keep
  // their tasks in memory only.
  return Shared::with_limits({bridge_core::Bridge("w-other.sock", alice_and_bob(), std::move(store)),
                              std::make_unique<bridge_core_testing::FakeHost>()},
                             nullptr);
}

// Tells three outcomes apart: "no reply" when nothing came back, the message of an error reply,
// and an empty string for any other reply.
std::string error_of(const std::optional<bw::WireReply>& reply) {
  if (!reply) return "no reply";
  const auto* e = reply->response.get_if<Resp::Error>();
  return e ? e->message : "";
}

TEST(EndpointName, IsTheDigestOfTheLayersThreeNames) {
  // The digest depends on the order of the names: the next line swaps the first two and expects
  // another prefix.
  EXPECT_EQ(endpoint_name("a", "b", "base"), "w-72751c2594e9d7b76b82627206c0d89a.sock");
  EXPECT_TRUE(endpoint_name("b", "a", "base").starts_with("w-6645f053"));
  // The length does not depend on the input: "w-" is 2 characters, the digest 32 and ".sock" 5,
  // which makes 39 even for three empty names.
  EXPECT_EQ(endpoint_name("", "", "").size(), 39u);
}

TEST(BridgeServer, ServesRequestsInOrderOnOneConnection) {
  Served s(alice_and_bob());
  auto c = s.client();
  // All four lines go out in one write, so the server has to split them itself, and has to go on
  // to the fourth after the third fails to parse.
  ASSERT_TRUE(c.send_raw(bw::encode_line(request_of(1, Cmd::Identify{}, "one")) +
                         bw::encode_line(request_of(1, Cmd::Peers{}, "two")) + "{not json\n" +
                         bw::encode_line(request_of(1, Cmd::Tasks{}, "four"))));
  std::vector<bw::WireReply> replies;
  for (int i = 0; i < 4; ++i) {
    auto line = c.read_line();
    ASSERT_TRUE(line);
    replies.push_back(*bw::decode_line<bw::WireReply>(*line));
  }
  EXPECT_EQ(replies[0].request_id, "one");
  EXPECT_EQ(replies[0].response.get_if<Resp::Identified>()->endpoint, "w-test.sock");
  EXPECT_EQ(replies[1].request_id, "two");
  EXPECT_EQ(replies[1].response.get_if<Resp::Peers>()->peers.at(0).display_name, "Bob");
  // No id could be read from the broken line, so its reply carries an empty one. Its place in the
  // order is what ties it to the request.
  EXPECT_EQ(replies[2].request_id, "");
  EXPECT_TRUE(
      replies[2].response.get_if<Resp::Error>()->message.starts_with("request is not valid orchestration JSON: "));
  EXPECT_EQ(replies[3].request_id, "four");
  EXPECT_EQ(replies[3].response.kind(), bw::ResponseKind::Tasks);
}

TEST(BridgeServer, RefusesBadTokensAndOtherVersions) {
  Served s(alice_and_bob());
  auto c = s.client();
  auto bad = request_of(1, Cmd::Peers{});
  // The request speaks for agent 1 but carries the token made for agent 2.
  bad.auth.token = bridge_core_testing::token_for(2);
  const auto refused = c.exchange(bad);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->response.get_if<Resp::Error>()->code, bw::ErrorCode::AuthenticationFailed);
  // Sent on the connection that was just refused: a failed authentication answers the one request
  // and leaves the connection open for more.
  auto v2 = request_of(1, Cmd::Identify{});
  v2.version = 2;
  const auto old = c.exchange(v2);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->response.get_if<Resp::Error>()->code, bw::ErrorCode::UnsupportedVersion);
  EXPECT_EQ(error_of(old), "unsupported bridge protocol version 2");
}

TEST(BridgeServer, ALineOverTwoMebibytesIsRefusedWithAnEmptyIdAndTheConnectionCloses) {
  Served s(alice_and_bob());
  auto c = s.client();
  // The send may block once the socket buffer is full, so it runs on its own thread while this one
  // reads the reply. The server may close before it has read everything; MSG_NOSIGNAL turns the
  // SIGPIPE that could then end the test process into a plain send error.
  std::thread writer([fd = c.fd()] {
    // The limit is 2 * 1024 * 1024 = 2'097'152 bytes. One byte more, with no newline, crosses it.
    const std::string line(2'097'152 + 1, 'x');
    (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  });
  const auto line = c.read_line();
  // Joined before the first ASSERT: a failed one returns from the test, and destroying a thread
  // that is still joinable ends the process. The writer also uses the client's descriptor, which
  // has to stay open until it is done.
  writer.join();
  ASSERT_TRUE(line);
  const auto reply = bw::decode_line<bw::WireReply>(*line);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->request_id, "");
  EXPECT_EQ(error_of(*reply), "request frame is incomplete or exceeds the size limit");
  EXPECT_TRUE(c.closed_by_server());
}

TEST(BridgeServer, ALastLineWithoutNewlineIsAnsweredThenTheConnectionCloses) {
  Served s(alice_and_bob());
  auto c = s.client();
  const std::string line = bw::encode_line(request_of(1, Cmd::Identify{}));
  // Drops the final newline, then closes only the sending side. The server sees the end of input
  // after an incomplete line, while the reply can still come back.
  ASSERT_TRUE(c.send_raw(line.substr(0, line.size() - 1)));
  ::shutdown(c.fd(), SHUT_WR);
  // The fallbacks turn a missing or unreadable reply into an empty one, so the comparison fails
  // instead of an empty optional being dereferenced.
  EXPECT_EQ(error_of(bw::decode_line<bw::WireReply>(c.read_line().value_or("")).value_or(bw::WireReply{})),
            "request frame is incomplete or exceeds the size limit");
  EXPECT_TRUE(c.closed_by_server());
}

// A waiter that went (its tool was interrupted: its end of the connection
// closed) is handed nothing, whether the task came while it waited or was
// there before its ask was read; the recipient's next ask gets the task.
TEST(BridgeServer, AWaiterThatWentIsHandedNoTask) {
  for (const bool task_first : {false, true}) {
    SCOPED_TRACE(task_first ? "the task was there first" : "the task came during the wait");
    Served s(topology({agent(1, "Alice"), agent(2, "Bob", "shell")}, {peer_edge(1, 2)}));
    auto alice = s.client();
    // An ASSERT in a lambda returns from the lambda alone. The calls are therefore wrapped in
    // ASSERT_NO_FATAL_FAILURE, which carries the failure on and stops the test.
    const auto send = [&] {
      const auto sent = alice.exchange(request_of(1, Cmd::SendTask{"Bob", "Count the files.", {}, {}, {}, {}}));
      ASSERT_TRUE(sent && sent->response.get_if<Resp::TaskSent>()) << error_of(sent);
    };
    if (task_first) {
      ASSERT_NO_FATAL_FAILURE(send());
    }
    auto gone = s.client();
    // The wait asked for is long, so a prompt reply means the server noticed the closed end, not
    // that the wait ran out.
    ASSERT_TRUE(gone.send_raw(bw::encode_line(request_of(2, Cmd::NextTask{600'000}, "next"))));
    // Its sending side closed: it will read nothing it is sent.
    ASSERT_EQ(::shutdown(gone.fd(), SHUT_WR), 0);
    // Only one direction was shut down, so the test can still read the empty answer with which the
    // server ends the wait.
    const auto unanswered = gone.read_line();
    ASSERT_TRUE(unanswered) << "the wait went on for an asker that had gone";
    const auto reply = bw::decode_line<bw::WireReply>(*unanswered);
    ASSERT_TRUE(reply && reply->response.get_if<Resp::NextTask>());
    EXPECT_FALSE(reply->response.get_if<Resp::NextTask>()->task) << "a task went to an asker that had gone";
    if (!task_first) {
      ASSERT_NO_FATAL_FAILURE(send());
    }

    // Bob asks from a new connection with a wait of 0, so the task must already be pending: the
    // asker that went may neither have taken it nor still hold it.
    auto bob = s.client();
    const auto next = bob.exchange(request_of(2, Cmd::NextTask{0}));
    ASSERT_TRUE(next && next->response.get_if<Resp::NextTask>());
    ASSERT_TRUE(next->response.get_if<Resp::NextTask>()->task) << "the task was lost";
    EXPECT_EQ(next->response.get_if<Resp::NextTask>()->task->prompt, "Count the files.");
  }
}

// A waiter that confirms: the task is its own once it says it wrote it out;
// one that closes its end first leaves the task to the next ask. A tool
// that does not confirm (an older one) keeps the task it was answered with.
TEST(BridgeServer, ATaskHandedToAConfirmingWaiterIsItsOwnOnlyOnceTaken) {
  Served s(topology({agent(1, "Alice"), agent(2, "Bob", "shell")}, {peer_edge(1, 2)}));
  auto alice = s.client();
  // Returns the new task's id, or an empty string on failure. It uses EXPECT because ASSERT
  // contains a plain return, which does not compile in a lambda that returns a value.
  const auto send = [&](std::string prompt) {
    const auto sent = alice.exchange(request_of(1, Cmd::SendTask{"Bob", std::move(prompt), {}, {}, {}, {}}));
    EXPECT_TRUE(sent && sent->response.get_if<Resp::TaskSent>()) << error_of(sent);
    return sent ? sent->response.get_if<Resp::TaskSent>()->task.id : std::string();
  };
  // The lock is a temporary that lives to the end of the return statement, so the state is copied
  // out while the bridge is still held. The id must be known, since the result of find is
  // dereferenced unchecked.
  const auto state_of = [&](const std::string& id) {
    return s.shared->lock().bridge().tasks().find(id)->delivery.state;
  };

  const std::string first = send("one");
  {
    // The inner scope sets the lifetime of this client: its connection closes at the closing
    // brace, without a task_taken having been sent.
    auto gone = s.client();
    // The second field of NextTask says that this asker will confirm. The reply repeats it in its
    // confirm flag, and the task is then held, not yet delivered.
    const auto handed = gone.exchange(request_of(2, Cmd::NextTask{0, true}, "next"));
    ASSERT_TRUE(handed && handed->response.get_if<Resp::NextTask>());
    EXPECT_TRUE(handed->response.get_if<Resp::NextTask>()->confirm);
    EXPECT_EQ(handed->response.get_if<Resp::NextTask>()->task->id, first);
    // Kept from every other ask while it waits for the word.
    auto other = s.client();
    const auto meanwhile = other.exchange(request_of(2, Cmd::NextTask{0, true}));
    EXPECT_FALSE(meanwhile->response.get_if<Resp::NextTask>()->task);
  }
  // Its end closed without the word: pending again, for the next ask.
  ASSERT_TRUE(test_support::wait_until([&] { return state_of(first) == bw::TaskState::Pending; }));

  auto bob = s.client();
  const auto again = bob.exchange(request_of(2, Cmd::NextTask{0, true}, "again"));
  ASSERT_TRUE(again && again->response.get_if<Resp::NextTask>()->task);
  EXPECT_EQ(again->response.get_if<Resp::NextTask>()->task->id, first);
  // Sent on the connection that was handed the task, because the hold belongs to that connection
  // and not to the agent in general.
  const auto taken = bob.exchange(request_of(2, Cmd::TaskTaken{first}, "taken"));
  ASSERT_TRUE(taken && taken->response.get_if<Resp::TaskTaken>()) << error_of(taken);
  // Read without polling: task_taken is answered only after the delivery has been recorded.
  EXPECT_EQ(state_of(first), bw::TaskState::Delivered);

  // An older tool: no word asked for, none waited for.
  const std::string second = send("two");
  {
    // Leaves the confirm field at its default. The answer alone then delivers the task, and
    // closing this connection afterwards does not bring it back.
    auto old = s.client();
    const auto handed = old.exchange(request_of(2, Cmd::NextTask{0}, "old"));
    ASSERT_TRUE(handed && handed->response.get_if<Resp::NextTask>()->task);
    EXPECT_FALSE(handed->response.get_if<Resp::NextTask>()->confirm);
  }
  // Checks both sides of that: the next ask finds nothing, and the store has the task as
  // Delivered.
  auto after = s.client();
  EXPECT_FALSE(after.exchange(request_of(2, Cmd::NextTask{0}))->response.get_if<Resp::NextTask>()->task);
  EXPECT_EQ(state_of(second), bw::TaskState::Delivered);

  // A word for a task that is not the asker's is refused.
  auto stray = s.client();
  const auto refused = stray.exchange(request_of(2, Cmd::TaskTaken{"task-none"}));
  EXPECT_TRUE(refused && refused->response.get_if<Resp::Error>());
}

// A waiter that stays connected and never says it took its task holds it
// only for its hold: then the next ask takes it, told it was handed out
// before, and the first waiter's word, when it comes, is refused in words.
TEST(BridgeServer, AConnectedWaiterThatNeverTakesItsTaskLosesItAfterItsHold) {
  Served s(topology({agent(1, "Alice"), agent(2, "Bob", "shell")}, {peer_edge(1, 2)}));
  auto alice = s.client();
  const auto sent = alice.exchange(request_of(1, Cmd::SendTask{"Bob", "one", {}, {}, {}, {}}));
  ASSERT_TRUE(sent && sent->response.get_if<Resp::TaskSent>()) << error_of(sent);
  const std::string id = sent->response.get_if<Resp::TaskSent>()->task.id;

  auto silent = s.client();
  const auto handed = silent.exchange(request_of(2, Cmd::NextTask{0, true}, "next"));
  ASSERT_TRUE(handed && handed->response.get_if<Resp::NextTask>()->task);
  EXPECT_FALSE(handed->response.get_if<Resp::NextTask>()->handed_out_before);
  // Moves the fake host's clock on by exactly one lease, so the hold runs out without the test
  // having to sleep.
  s.host->advance(bridge_core::TaskFlow::kLeaseMs);

  auto bob = s.client();
  const auto again = bob.exchange(request_of(2, Cmd::NextTask{0, true}, "again"));
  ASSERT_TRUE(again && again->response.get_if<Resp::NextTask>()->task) << "still held by the silent waiter";
  EXPECT_EQ(again->response.get_if<Resp::NextTask>()->task->id, id);
  // The flag was false for the first waiter and is true now, which lets the second one know that
  // the work may have been started already.
  EXPECT_TRUE(again->response.get_if<Resp::NextTask>()->handed_out_before);

  // The silent waiter is still connected, so its word arrives, but the hold has passed to Bob's
  // connection.
  const auto late = silent.exchange(request_of(2, Cmd::TaskTaken{id}, "late"));
  ASSERT_TRUE(late && late->response.get_if<Resp::Error>());
  EXPECT_EQ(late->response.get_if<Resp::Error>()->message,
            "task " + id + " is held by another waiter; only that waiter can take it");
  // The refused word must leave Bob's hold as it was, so his own still takes the task.
  const auto taken = bob.exchange(request_of(2, Cmd::TaskTaken{id}, "taken"));
  ASSERT_TRUE(taken && taken->response.get_if<Resp::TaskTaken>()) << error_of(taken);
  EXPECT_EQ(s.shared->lock().bridge().tasks().find(id)->delivery.state, bw::TaskState::Delivered);
}

// Three waiters race over the socket for a thousand tasks, each taking what
// it is handed: every task is taken by exactly one of them, once.
TEST(BridgeServer, AThousandTasksToThreeRacingWaitersAreEachTakenOnce) {
  constexpr int kTasks = 1000;
  Served s(topology({agent(1, "Alice"), agent(2, "Bob", "shell")}, {peer_edge(1, 2)}));
  std::mutex mutex;
  std::vector<std::string> taken;
  std::atomic<bool> done{false};
  // One waiter's life: ask, take what was handed out, record it, until done is set. It opens its
  // own connection, since a hold is tied to the connection.
  const auto race = [&](int who) {
    auto bob = s.client();
    for (int n = 0; !done; ++n) {
      // Makes each request id unique across waiters and rounds: waiter 1 in round 7 asks as "w1-7"
      // and takes as "w1-7-taken".
      const std::string tag = fmt::format("w{}-{}", who, n);
      // The short wait makes a waiter with nothing to do come back regularly and look at done, so
      // the joins below finish.
      const auto next = bob.exchange(request_of(2, Cmd::NextTask{200, true}, tag));
      if (!next || !next->response.get_if<Resp::NextTask>()) return;
      const auto& task = next->response.get_if<Resp::NextTask>()->task;
      if (!task) continue;
      const auto word = bob.exchange(request_of(2, Cmd::TaskTaken{task->id}, tag + "-taken"));
      // Only a confirmed take is recorded; a task that was handed out but refused at the word does
      // not count.
      if (word && word->response.get_if<Resp::TaskTaken>()) {
        std::lock_guard lock(mutex);
        taken.push_back(task->id);
      }
    }
  };
  std::vector<std::thread> waiters;
  for (int who = 0; who < 3; ++who) waiters.emplace_back(race, who);
  auto alice = s.client();
  std::vector<std::string> ids;
  for (int i = 0; i < kTasks; ++i) {
    const auto sent = alice.exchange(request_of(1, Cmd::SendTask{"Bob", fmt::format("task {}", i), {}, {}, {}, {}},
                                                fmt::format("send-{}", i)));
    ASSERT_TRUE(sent && sent->response.get_if<Resp::TaskSent>()) << error_of(sent);
    ids.push_back(sent->response.get_if<Resp::TaskSent>()->task.id);
  }
  // Compares with >= so that a task taken twice also ends the polling; the comparison of ids below
  // is what reports it.
  const bool all = test_support::wait_until([&] {
    std::lock_guard lock(mutex);
    return taken.size() >= ids.size();
  });
  // The waiters are stopped and joined before the ASSERT, which could otherwise return with
  // threads still running. After the joins, taken can be read without the mutex.
  done = true;
  for (auto& waiter : waiters) waiter.join();
  ASSERT_TRUE(all) << taken.size();
  // The waiters record in no fixed order, so both lists are sorted first. Equal lists then rule
  // out a loss and a duplicate alike: 1000 entries with one id twice and another missing would
  // match in size but not in content.
  std::sort(taken.begin(), taken.end());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(taken, ids);
}

TEST(BridgeServer, TwoAgentsAskAndAnswerOverTheSocket) {
  Served s(topology({agent(1, "Alice"), agent(2, "Bob", "shell")}, {peer_edge(1, 2)}));
  auto alice = s.client();
  auto bob = s.client();
  // Bob, a shell, takes tasks by asking for them; his request waits.
  ASSERT_TRUE(bob.send_raw(bw::encode_line(request_of(2, Cmd::NextTask{600'000}, "next"))));
  const auto sent = alice.exchange(request_of(1, Cmd::SendTask{"Bob", "Count the files.", {}, {}, {}, {}}));
  ASSERT_TRUE(sent && sent->response.get_if<Resp::TaskSent>()) << error_of(sent);
  const std::string id = sent->response.get_if<Resp::TaskSent>()->task.id;
  // Bob's ask went out with send_raw, so its answer is read separately, once Alice's task has
  // ended his wait.
  const auto next = bw::decode_line<bw::WireReply>(bob.read_line().value_or(""));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->request_id, "next");
  ASSERT_TRUE(next->response.get_if<Resp::NextTask>()->task.has_value());
  EXPECT_EQ(next->response.get_if<Resp::NextTask>()->task->id, id);

  // Also sent raw, because an exchange would block here until Bob submits, and he does that
  // further down on this same thread.
  ASSERT_TRUE(alice.send_raw(bw::encode_line(request_of(1, Cmd::WaitResult{id, 600'000}, "wait"))));
  // Once Alice waits, her result is no longer for typing into her terminal.
  ASSERT_TRUE(test_support::wait_until([&] { return s.shared->lock().bridge().waited_on(id); }));
  const auto submitted = bob.exchange(request_of(2, Cmd::SubmitResult{id, "42 files", false}));
  ASSERT_TRUE(submitted && submitted->response.get_if<Resp::ResultSubmitted>()) << error_of(submitted);
  const auto result = bw::decode_line<bw::WireReply>(alice.read_line().value_or(""));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->request_id, "wait");
  EXPECT_EQ(result->response.get_if<Resp::TaskResult>()->result->content, "42 files");
  // Sending, delivering and finishing the task are three changes that answers confirm, so there
  // are at least three saves. Extra ones are allowed.
  EXPECT_GE(s.saves(), 3u);
  EXPECT_TRUE(s.host->typed_into(1).empty()) << "Alice was waiting, so nothing is typed into her terminal";
}

TEST(BridgeServer, StartRefusesALiveEndpointAndReplacesALeftOne) {
  Served s(alice_and_bob());
  const auto folder = s.dir / "run";
  // Passing the live server's own shared state does no harm here, because start fails before a
  // second server exists that could stop it.
  EXPECT_EQ(start(folder, "w-test.sock", s.shared).error(), "bridge endpoint is already served by another process");

  // A socket file nobody listens on, and a plain file, are leftovers.
  test_support::write_file(folder / "w-left.sock", "");
  auto over_file = start(folder, "w-left.sock", another());
  ASSERT_TRUE(over_file) << over_file.error();
  // Drops the server that took over the plain file; the cases after it use names of their own.
  over_file->reset();
  {
    // The listener closes at the end of this scope, but closing a Unix socket does not remove its
    // file, so a socket file without a listener is left behind.
    auto dead = sys::unix_listen((folder / "w-dead.sock").string(), 0600);
    ASSERT_TRUE(dead);
  }
  auto over_dead = start(folder, "w-dead.sock", another());
  ASSERT_TRUE(over_dead) << over_dead.error();
  // Connecting by path and getting an answer shows that the file now belongs to the new server.
  auto c = LineClient::unix_socket((folder / "w-dead.sock").string());
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->exchange(request_of(1, Cmd::Identify{})));

  // A directory with something in it is no leftover socket, so start has to fail there.
  std::filesystem::create_directories(folder / "w-dir.sock" / "inside");
  EXPECT_FALSE(start(folder, "w-dir.sock", another()));
}

TEST(BridgeServer, TheFolderIsPrivateAndTheSocketOwnerOnly) {
  Served s(alice_and_bob());
  struct stat folder {
  }, socket{};
  ASSERT_EQ(::stat((s.dir / "run").c_str(), &folder), 0);
  ASSERT_EQ(::stat(s.server->path().c_str(), &socket), 0);
  // The mask drops the file type bits that st_mode also holds, leaving only the permissions to
  // compare.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(socket.st_mode & 0777, 0600u);
}

TEST(BridgeServer, ASocketPathMustFitTheSocketAddress) {
  Served s(alice_and_bob());
  const std::string name = "w-72751c2594e9d7b76b82627206c0d89a.sock";
  // Pads the folder name with d so that folder, slash and socket name come to the wanted length.
  // With a base of 20 bytes and the 39-byte name, 107 needs 107 - 20 - 1 - 39 = 47 of them. The
  // base must leave room for at least one, as the subtraction is unsigned.
  const auto folder_of = [&](size_t path_length) {
    const std::string base = s.dir.path().string() + "/";
    return std::filesystem::path(base + std::string(path_length - base.size() - 1 - name.size(), 'd'));
  };
  // A Linux socket address holds 108 bytes of path including the ending null, so 107 is the
  // longest that fits and 108 the first that does not.
  auto fits = start(folder_of(107), name, another());
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ((*fits)->path().native().size(), 107u);
  EXPECT_EQ(start(folder_of(108), name, s.shared).error(),
            "bridge socket path is too long (108 bytes); use a shorter state directory");
}

TEST(BridgeServer, DroppingTheServerAnswersWaitsEndsItsThreadsAndRemovesTheSocket) {
  Served s(alice_and_bob());
  auto waiting = s.client();
  auto idle = s.client();
  ASSERT_TRUE(idle.exchange(request_of(1, Cmd::Identify{})));
  const auto sent = waiting.exchange(request_of(1, Cmd::SendTask{"Bob", "p", {}, {}, {}, {}}));
  ASSERT_TRUE(sent && sent->response.get_if<Resp::TaskSent>());
  const std::string id = sent->response.get_if<Resp::TaskSent>()->task.id;
  // Both requests go in one write, so the sync is queued behind the wait on the same connection
  // when the server stops.
  ASSERT_TRUE(waiting.send_raw(bw::encode_line(request_of(1, Cmd::WaitResult{id, 600'000}, "long")) +
                               bw::encode_line(request_of(1, Cmd::Sync{}, "sync"))));
  // The wait is being served before the server goes.
  ASSERT_TRUE(test_support::wait_until([&] { return s.shared->lock().bridge().waited_on(id); }));
  // Copied now, because the server that holds the path is gone after the next line.
  const auto path = s.server->path();
  s.server.reset();  // returns only once every thread of the server has ended

  const auto answer = bw::decode_line<bw::WireReply>(waiting.read_line().value_or(""));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->request_id, "long");
  // Stopping ends the wait as a time-out would: a proper reply under the request's own id, with no
  // result in it.
  EXPECT_FALSE(answer->response.get_if<Resp::TaskResult>()->result.has_value());
  EXPECT_TRUE(waiting.closed_by_server()) << "the queued request is not served once the server stops";
  // This connection had no request open, so its thread was waiting for input; it has to end too,
  // or the reset above would not have returned.
  EXPECT_TRUE(idle.closed_by_server());
  EXPECT_FALSE(std::filesystem::exists(path));
  // The shared state lives on for its other holders.
  EXPECT_EQ(s.shared->serve_request(request_of(1, Cmd::Identify{})).kind(), bw::ResponseKind::Identified);
}

}  // namespace
}  // namespace bridge_net::server
