// The hub's job loop against a scripted host: requests and their answers,
// closing a canvas's terminals, stopping one, and the relay and usage ports.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audit/mirror.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/relay/relay_port.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/machines/terminal_hub/usage/usage_source.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "test_support/test_support.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace body = host_wire::body;
namespace terminal = host_wire::terminal;
using korvale_desktop::testing::HubOnHost;
using korvale_desktop::testing::is;
using korvale_desktop::testing::is_terminal;
using korvale_desktop::testing::ScriptedHost;
using namespace std::chrono_literals;
using test_support::wait_until;

// Terminals differ only in what the tests look at: key, id, status, and who started them. Without
// the last two arguments the host names neither an agent nor a desktop.
terminal::TerminalInfo info(std::string peer, std::uint64_t id, terminal::TerminalStatus status,
                            std::optional<std::string> agent = std::nullopt,
                            std::optional<std::string> desktop = std::nullopt) {
  return {id, std::move(peer), std::move(status), 80, 24, 0, std::move(agent), std::move(desktop)};
}

// Answers each List with the same terminals, also after a Close, so a test cannot see a closed
// terminal vanish from the host's own list. Other requests get nullopt, which leaves them to
// another rule or the host's default.
ScriptedHost::Rule lists(std::vector<terminal::TerminalInfo> terminals) {
  return [terminals](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    if (!is_terminal<terminal::op::List>(request)) return std::nullopt;
    return body::TerminalOperationResult{terminal::result::Terminals{terminals}};
  };
}

// The ids come in the order the host noted the requests. It notes a request only after answering
// it, so wait for the expected Close before calling this.
std::vector<std::uint64_t> closed_ids(const ScriptedHost& host) {
  std::vector<std::uint64_t> ids;
  for (const auto& request : host.requests()) {
    if (is_terminal<terminal::op::Close>(request)) {
      // Both gets rely on the check above: is_terminal has established the outer body and the
      // payload, and a get on another alternative would throw.
      ids.push_back(std::get<terminal::op::Close>(std::get<body::TerminalOperation>(request).payload).terminal_id);
    }
  }
  return ids;
}

// Moves the value out, so it serves once per answer. A job that was dropped or hangs ends the test
// with an exception within ten seconds instead of blocking the run.
template <typename T>
T answer_of(sys::OneShot<T>& answer) {
  auto value = answer.wait_for(10s);
  if (!value) throw std::runtime_error("no answer");
  return std::move(*value);
}

// The host offers login_path and nothing else, so one request travels and the others show what the
// hub answers when the capability is missing: an empty list for the journal, a typed error for the
// documents.
TEST(HubRequests, EachRequestAnswersTheHostsAnswerOrTheErrorText) {
  ScriptedHost host({"login_path"});
  host.on([](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    if (is<body::LoginPath>(request)) return body::LoginPathIs{"/usr/bin:/bin"};
    return std::nullopt;
  });
  HubOnHost rig;
  rig.connect(host);

  auto path = rig.hub().login_path();
  EXPECT_EQ(answer_of(path), Outcome<std::optional<std::string>>("/usr/bin:/bin"));
  // A missing journal is no error to the caller; it reads like a journal without entries.
  auto journal = rig.hub().journal(0);
  EXPECT_EQ(answer_of(journal), Outcome<std::vector<host_wire::attention::JournalEntry>>{});
  EXPECT_EQ(host.count(is<body::JournalQuery>), 0u) << "a host without a journal is not asked";

  // The canvas documents' requests keep the client error's kind with its text.
  const RequestError no_documents{host_client::client::ClientError::Kind::Unsupported, std::nullopt,
                                  "protocol error: this korvaled does not keep canvas documents"};
  sys::OneShot<RequestOutcome<host_wire::workspace::SaveOutcome>> saved;
  // The whole RequestError is compared, so a change that keeps the text but loses the Unsupported
  // kind fails here.
  rig.hub().workspace_save("ws", host_wire::JsonValue{"{}"}, std::nullopt, saved.sender());
  EXPECT_EQ(answer_of(saved).error(), no_documents);
  auto loaded = rig.hub().workspace_load("ws");
  EXPECT_EQ(answer_of(loaded).error(), no_documents);
}

// Of the four keys, two belong to canvas c of workspace w: "w:c:1" and, in the layer review,
// "w:c@review:2". "w:c2:3" shares the leading text "w:c" but is another canvas, and "junk" names
// no canvas at all; both must survive.
TEST(HubRequests, RemovingACanvasClosesItsTerminalsInEveryLayer) {
  const std::vector<terminal::TerminalInfo> running{
      info("w:c:1", 11, terminal::status::Running{}), info("w:c@review:2", 12, terminal::status::Running{}),
      info("w:c2:3", 13, terminal::status::Running{}), info("junk", 14, terminal::status::Running{})};
  // The first pass has a host that cannot remove a canvas, so the hub counts the terminals itself;
  // in the second the host reports its own number.
  for (const bool host_removes : {false, true}) {
    SCOPED_TRACE(host_removes);
    std::vector<std::string> capabilities;
    if (host_removes) capabilities.push_back("canvas_remove");
    ScriptedHost host(capabilities);
    // The rule has to stand before connect, because the hub counts the terminals that were running
    // when it connected.
    host.on(lists(running));
    host.on([](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
      if (is<body::CanvasRemove>(request)) return body::CanvasRemoved{5};
      return std::nullopt;
    });
    HubOnHost rig;
    // One mark lies inside the canvas and one outside, so the check below catches both a mark that
    // stays and one that goes by mistake.
    rig.hub().mark_agent("w:c:1", "codex");
    rig.hub().mark_agent("w:c2:3", "codex");
    rig.connect(host);

    sys::OneShot<Outcome<std::pair<std::uint32_t, bool>>> removed;
    rig.hub().remove_canvas(std::nullopt, "w", "c", removed.sender());
    const auto reply = answer_of(removed);
    ASSERT_TRUE(reply);
    // Without the capability the count is 2, for ids 11 and 12. With it the host's 5 is passed on
    // unchanged, although only two terminals are listed.
    EXPECT_EQ(*reply, (std::pair<std::uint32_t, bool>{host_removes ? 5u : 2u, host_removes}));
    // The host notes a request just after answering it.
    ASSERT_TRUE(host.wait_for(is_terminal<terminal::op::Close>, 2));
    // Closes go out in sorted key order, and ':' sorts before '@', so "w:c:1" with id 11 precedes
    // "w:c@review:2" with id 12. They are sent in both passes, even after the host's own removal.
    EXPECT_EQ(closed_ids(host), (std::vector<std::uint64_t>{11, 12}));
    const auto marks = rig.hub().marked_agents();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].peer_id, "w:c2:3");
    std::vector<std::string> listed;
    for (const auto& t : rig.hub().listed().terminals) listed.push_back(t.peer_id);
    EXPECT_EQ(listed, (std::vector<std::string>{"junk", "w:c2:3"}));
  }
}

// For "w:c" the answer is no on two grounds: "w:c2:1" runs but is another canvas, and "w:c:2" fits
// but has completed. Asking for "w:c2" then finds the running one.
TEST(HubRequests, AnyRunningComparesFromTheStartOfThePeerId) {
  ScriptedHost host({});
  host.on(lists({info("w:c2:1", 1, terminal::status::Running{}), info("w:c:2", 2, terminal::status::Completed{0})}));
  HubOnHost rig;
  rig.connect(host);
  EXPECT_FALSE(rig.hub().any_running("w:c"));
  EXPECT_TRUE(rig.hub().any_running("w:c2"));

  // This host answers List with an error. The worker then drops the reply without a value, which
  // the caller has to read as still running.
  ScriptedHost failing({});
  failing.on([](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    if (is_terminal<terminal::op::List>(request)) return host_wire::error_response(host_wire::ErrorCode::Internal, "x");
    return std::nullopt;
  });
  // The first connection must be gone before the second is made, so that the next question reaches
  // the failing host.
  host.close();
  ASSERT_TRUE(rig.wait_disconnected());
  rig.connect(failing);
  EXPECT_TRUE(rig.hub().any_running("w:c")) << "a host that cannot be asked still runs something";

  // This hub has no worker thread; the receiving end of its jobs comes back beside it, and
  // destroying that end stands for a worker that is gone.
  auto [lonely, jobs] = TerminalHub::inner("/nowhere", "desk", nullptr);
  { auto gone = std::move(jobs); }  // no worker: every job is dropped
  // The time limit shows that a dropped job ends the wait at once, instead of running into a
  // timeout before it answers true.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(lonely.any_running("w:c"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// Each key but one has a single reason to be left alone: 1 was started by desk-b, 2 is a shell, 4
// has completed and 9 is not listed. Only 3 is a running agent of desk-a.
TEST(HubRequests, StopClosesOnlyWhatThisDesktopStartedAsAnAgent) {
  // With terminal_agents the host tells who started a terminal, which switches the ownership check
  // on. Without it a stop would close 1 and 2 as well.
  ScriptedHost host({"terminal_agents"});
  HubOnHost rig(/*state_root=*/"/nowhere", "desk-a");
  rig.connect(host);  // lists nothing: every stop lists afresh
  // Installed after connect on purpose: a terminal listed at connect would be known by its id, and
  // stop closes a known terminal without the ownership check.
  host.on(lists({info("w:c:1", 1, terminal::status::Running{}, "codex", "desk-b"),
                 info("w:c:2", 2, terminal::status::Running{}, "shell", "desk-a"),
                 info("w:c:3", 3, terminal::status::Running{}, "codex", "desk-a"),
                 info("w:c:4", 4, terminal::status::Completed{0}, "codex", "desk-a")}));
  // The answer is awaited for each key, also where nothing is closed, so a stop that forgets to
  // answer fails under its own key.
  for (const char* key : {"w:c:1", "w:c:2", "w:c:3", "w:c:4", "w:c:9"}) {
    sys::OneShot<std::monostate> done;
    rig.hub().stop_terminal(key, done.sender());
    EXPECT_TRUE(done.wait_for(10s)) << key;
  }
  ASSERT_TRUE(host.wait_for(is_terminal<terminal::op::Close>));
  EXPECT_EQ(closed_ids(host), std::vector<std::uint64_t>{3});
}

TEST(HubRequests, AFailedCreateLeavesAViewThatSaysWhyAndSendsNothingMore) {
  ScriptedHost host({});
  host.on([](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    if (!is_terminal<terminal::op::Create>(request)) return std::nullopt;
    return host_wire::error_response(host_wire::ErrorCode::Internal, "no pty left");
  });
  HubOnHost rig;
  // The mark is what gives the create its agent, checked further down, and the failed create has
  // to take it away again.
  rig.hub().mark_agent("w:c:1", "codex");
  rig.connect(host);
  rig.hub().create(TermSpec{.key = "w:c:1", .columns = 120, .rows = 10});
  // create returns before the worker has served it, so the view has to be waited for.
  ASSERT_TRUE(wait_until([&] { return rig.hub().view("w:c:1").has_value(); }));
  {
    // The lock lives in this block only. The resize further down locks the same view on the
    // worker's thread and would wait for as long as the test held it.
    auto view = (*rig.hub().view("w:c:1"))->lock();
    const std::string shown = view->model.screen_text();
    EXPECT_TRUE(shown.starts_with("Korvale could not start this terminal: ")) << shown;
    EXPECT_NE(shown.find("no pty left"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << "one line";
    // Id 0 stands for a view without a terminal on the host; resize and foreground_jobs in the job
    // loop test for it before asking the host.
    EXPECT_EQ(view->terminal_id, 0u);
    EXPECT_EQ(view->status, terminal::TerminalStatus(terminal::status::Failed{std::nullopt}));
  }
  EXPECT_TRUE(rig.hub().marked_agents().empty());
  // The host notes a request only once its answer has gone out.
  ASSERT_TRUE(host.wait_for(is_terminal<terminal::op::Create>));
  // The create can be taken from the end of the list because nothing may follow it once it has
  // failed.
  const auto create = std::get<terminal::op::Create>(
      std::get<body::TerminalOperation>(host.requests()[host.requests().size() - 1]).payload);
  EXPECT_EQ(create.agent, "codex");
  EXPECT_EQ(create.program, terminal::TerminalProgram(terminal::program::LoginShell{}));

  // The view exists but has id 0, so the job loop finds no terminal to resize and sends nothing.
  rig.hub().resize(100, 30, "w:c:1");
  rig.hub().send_input("w:c:1", "x", false);
  // Jobs are served in order, so once this is answered the earlier ones are done and the zero
  // counts below mean something.
  EXPECT_FALSE(rig.hub().any_running("w:c:1")) << "a marker request after both";
  EXPECT_EQ(host.count(is_terminal<terminal::op::Resize>), 0u);
  EXPECT_EQ(host.count(is_terminal<terminal::op::Input>), 0u);
}

TEST(HubRequests, TheAuditMirrorCopiesTheHostsLogIntoTheStateFolder) {
  test_support::TempDir state;
  ScriptedHost host({"audit_log"});
  // A read after 2 or later gets no records, so a mirror that reads on from where it got to comes
  // to an end; an earlier read gets both records at once.
  host.on([](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    const auto* read = std::get_if<body::AuditRead>(&request);
    if (read == nullptr) return std::nullopt;
    if (read->after >= 2) return body::AuditRecords{{}, 2};
    return body::AuditRecords{{R"({"seq":1})", R"({"seq":2})"}, 2};
  });
  HubOnHost rig(state.path());
  rig.connect(host);
  // Puts the job straight on the hub's channel. It carries no reply, which is why the test needs
  // another job behind it to know when the copy is finished.
  testing::stage_of(rig.hub()).send(job::AuditMirror{"alice@box"});
  ASSERT_TRUE(host.wait_for(is<body::AuditRead>));
  EXPECT_FALSE(rig.hub().any_running("w:c")) << "a marker job after the mirror";
  const auto copy = state / "audit" / "remote" / (audit::mirror_name("alice@box") + ".jsonl");
  // Records are written as the host sent them, one per line, with a newline after the last one
  // too.
  EXPECT_EQ(test_support::read_text(copy), "{\"seq\":1}\n{\"seq\":2}\n");
}

// No host takes part: a thread holds the receiving end and plays the worker, so the test decides
// which reply the port gets to see.
TEST(HubRelayPort, OperationsMapTheWorkersAnswers) {
  auto made = TerminalHub::inner("/nowhere", "desk", nullptr);
  TerminalHub hub = made.first;
  // A worker that answers every relay call with the reply the test names.
  std::atomic<bool> failing{false};
  // The thread owns the receiving end, and its loop runs until the channel is closed and recv
  // yields nothing.
  std::thread worker([&failing, jobs = std::move(made.second)]() mutable {
    while (auto next = jobs.recv()) {
      auto* relay = std::get_if<job::Relay>(&*next);
      if (relay == nullptr) continue;
      if (failing.load()) {
        (void)relay->reply.send(std::unexpected("bridge: no such layer"));
      } else {
        (void)relay->reply.send(RelayReply(relay_reply::Done{}));
      }
    }
  });
  const HubPort port({"w", "c", "base"}, hub);
  // Done is a valid reply, but not to an outbox call. The port reports it by its debug text
  // instead of returning an empty outbox.
  EXPECT_EQ(port.outbox().error(), "unexpected reply Done");
  // No race with the first call: it has returned, so its reply was already chosen.
  failing = true;
  EXPECT_EQ(port.outbox().error(), "bridge: no such layer");

  // The close has to come before the join, since the thread would otherwise wait in recv for good.
  shared(hub).jobs.with([](auto& channel) { (*channel)->close(); });
  worker.join();
  const auto start = std::chrono::steady_clock::now();
  // Any call, however long it may wait for an answer.
  EXPECT_EQ(HubPort::call(hub, relay_call::Plan{{"w", "c", "base"}, {}}).error(), "the machine did not answer");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "a hub without worker fails at once";
}

// A reader that looks at the hub as a restart the user asked for ends its
// connection, reading the generation on both sides of the connected state,
// never sees the old connection up under the generation that is the next
// connection's: it would take the old one for the new, and miss the new one
// when it comes.
TEST(HubGeneration, AConnectionThatEndsIsNeverSeenUpUnderTheNextGeneration) {
  HubOnHost rig;
  // The wrong moment, if there is one, is very short, so one restart could miss it. Each round
  // uses a fresh host and the generation that connection got.
  for (int round = 0; round < 40; ++round) {
    ScriptedHost host({});
    rig.connect(host);
    const std::uint64_t up = rig.hub().generation();
    std::atomic<bool> reading = true;
    std::atomic<int> seen_wrong = 0;
    std::thread reader([&] {
      while (reading) {
        const std::uint64_t before = rig.hub().generation();
        const bool connected = rig.hub().state().connected();
        const std::uint64_t after = rig.hub().generation();
        // Counts only when both generation reads agree, so the state was read under that number.
        // With up at 7, reading 8, connected, 8 is wrong; 7, connected, 8 merely spans the change
        // and is ignored.
        if (connected && before == after && before != up) ++seen_wrong;
      }
    });
    rig.hub().restart_service(true);
    const bool ended = rig.wait_disconnected();
    // The reader is stopped and joined before the assertions: a failing ASSERT leaves the
    // function, and destroying a thread that is still joinable ends the whole process.
    reading = false;
    reader.join();
    ASSERT_TRUE(ended);
    ASSERT_EQ(seen_wrong.load(), 0) << "in round " << round;
  }
}

// One source is kept through four states: before a connection, on a host with usage statistics,
// after its loss, and on a host without them. It has to follow the hub each time.
TEST(HubUsageSource, CallsGoToTheCurrentConnectionOnly) {
  ScriptedHost host({"usage_stats"});
  host.on([](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    if (is<body::UsageStatsPull>(request)) return body::UsageStatsBatch{host_wire::usage::Batch{}};
    return std::nullopt;
  });
  HubOnHost rig;
  HubSource source("local", rig.hub());
  EXPECT_EQ(source.call(statistics::worker::Clear{"me"}).error(), statistics::worker::SourceError::failed("not connected"));

  rig.connect(host);
  const auto generation = source.generation();
  EXPECT_TRUE(source.connected());
  const auto pulled = source.call(host_wire::usage::Pull{"me", "spool", 0, 1000});
  ASSERT_TRUE(pulled);
  // A pull brings a batch, while a clear succeeds with no batch; the empty optional is success,
  // not an error.
  EXPECT_TRUE(pulled->has_value());
  const auto cleared = source.call(statistics::worker::Clear{"me"});
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->has_value());

  host.close();
  ASSERT_TRUE(rig.wait_disconnected());
  // The generation moves with the loss itself, before another host is connected, so a reader can
  // tell that its connection is over.
  EXPECT_NE(source.generation(), generation);
  EXPECT_FALSE(source.connected());
  EXPECT_EQ(source.call(statistics::worker::Clear{"me"}).error(), statistics::worker::SourceError::failed("not connected"));

  ScriptedHost plain({});
  rig.connect(plain);
  // The error changes from not connected to not collecting, which shows that the same source has
  // picked up the new connection and its capabilities.
  EXPECT_EQ(source.call(statistics::worker::Clear{"me"}).error(), statistics::worker::SourceError::not_collecting());
}

}  // namespace
}  // namespace korvale_desktop::machines::terminal_hub
