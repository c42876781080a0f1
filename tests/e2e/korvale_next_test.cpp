// `korvale next` against a real bridge: a task handed to a waiter is its
// own only once the waiter says, within a few seconds, that it wrote it out;
// a waiter interrupted, stopped, killed or silent leaves it to the next ask,
// which is told when the task was handed out before.
#include "bridge_wire/frame.h"
#include "verbs_layer.h"

namespace {

using namespace verbs_e2e;
namespace bw = bridge_wire;

// Bytes carried as they are between one tool and the bridge socket, on a
// socket of the bridge's own name elsewhere: the test sees the tool's
// request go by, and the bridge sees the tool's end close once the tool's
// does.
class Passage {
 public:
  // With `hold_words`, only the tool's first line goes by: what it says
  // after (its word that it took the task) stays here.
  Passage(const fs::path& at, const fs::path& bridge, bool hold_words = false)
      : bridge_(bridge), hold_words_(hold_words) {
    fs::create_directories(at.parent_path());
    auto listener = sys::unix_listen(at.string(), 0600);
    if (listener) listener_ = std::move(*listener);
    thread_ = std::thread([this] { carry(); });
  }
  ~Passage() {
    stop_ = true;
    thread_.join();
  }
  bool ready() const { return listener_.valid(); }
  // The tool's request for its next task has gone by to the bridge.
  bool asked() const { return asked_; }
  // The tool's end closed, and the bridge's end with it.
  bool closed() const { return closed_; }
  // A second line of the tool's was held back.
  bool held_a_word() const { return held_; }

 private:
  void carry() {
    pollfd accepting{listener_.get(), POLLIN, 0};
    while (!stop_ && ::poll(&accepting, 1, 100) <= 0) {
    }
    if (stop_) return;
    sys::Fd tool(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    auto bridge = sys::unix_connect(bridge_.string(), 5s);
    if (!tool.valid() || !bridge) return;
    std::string seen;
    pollfd ends[2] = {{tool.get(), POLLIN, 0}, {bridge->get(), POLLIN, 0}};
    char buffer[65536];
    while (!stop_) {
      if (::poll(ends, 2, 100) <= 0) continue;
      for (int from = 0; from < 2; ++from) {
        if ((ends[from].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::recv(ends[from].fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          // Either end gone: both are closed.
          tool.reset();
          bridge->reset();
          closed_ = true;
          return;
        }
        size_t passed = static_cast<size_t>(n);
        if (from == 0) {
          const size_t before = seen.size();
          seen.append(buffer, passed);
          if (seen.find("next_task") != std::string::npos) asked_ = true;
          if (hold_words_) {
            const size_t first_end = seen.find('\n');
            if (first_end != std::string::npos) {
              passed = first_end < before ? 0 : first_end + 1 - before;
              if (seen.size() > first_end + 1) held_ = true;
            }
          }
        }
        if (passed > 0 && ::send(ends[1 - from].fd, buffer, passed, MSG_NOSIGNAL) != static_cast<ssize_t>(passed)) {
          return;
        }
      }
    }
  }

  fs::path bridge_;
  bool hold_words_ = false;
  sys::Fd listener_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> held_{false};
  std::atomic<bool> asked_{false};
  std::atomic<bool> closed_{false};
  std::thread thread_;
};

// B's `korvale next 60000` reaching its bridge only through the passage at
// `passage_at`: never round it by TCP.
auto next_through(const Agent& b, const fs::path& passage_at) {
  Env env = b.env;
  env["KORVALE_BRIDGE_SOCKET"] = passage_at.string();
  env.erase("KORVALE_BRIDGE_TCP");
  sys::Command command;
  command.program = b.tool;
  command.args = {"next", "60000"};
  command.inherit_env = false;
  command.env = std::move(env);
  return sys::Child::spawn(command);
}

// `korvale next` waits; the user interrupts it (Ctrl+C); a task sent then
// is not lost with the tool that went: the recipient's next ask takes it.
TEST_F(Verbs, ATaskSentAfterAnInterruptedNextGoesToTheNextAsk) {
  const fs::path passage_at = temp_.path() / "passage" / endpoint_;
  Passage passage(passage_at, b_.env["KORVALE_BRIDGE_SOCKET"]);
  ASSERT_TRUE(passage.ready());
  auto waiting = next_through(b_, passage_at);
  ASSERT_TRUE(waiting);
  ASSERT_TRUE(test_support::wait_until([&] { return passage.asked(); }, 60s)) << "the tool never asked";
  ASSERT_TRUE(waiting->signal(SIGINT));
  auto ended = waiting->wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->stdout_data, "") << "it was handed something before it went";
  ASSERT_TRUE(test_support::wait_until([&] { return passage.closed(); }, 60s));

  const auto sent = as(a_, {"send", "B", "count", "the", "files"});
  ASSERT_EQ(sent.status.code, 0) << sent.stderr_data;
  const auto next = as(b_, {"next", "0"});
  EXPECT_NE(next.stdout_data.find("\"prompt\":\"count the files\""), std::string::npos) << next.stdout_data;
  const auto tasks = as(a_, {"tasks"});
  EXPECT_NE(tasks.stdout_data.find("\"state\":\"delivered\""), std::string::npos) << tasks.stdout_data;
}

// The tasks `korvale tasks` lists for A in the given state.
std::size_t in_state(const std::string& listed, std::string_view state) {
  std::size_t found = 0;
  const std::string word = "\"state\":\"" + std::string(state) + "\"";
  for (auto at = listed.find(word); at != std::string::npos; at = listed.find(word, at + 1)) ++found;
  return found;
}

// The mark `korvale next` writes out with a task a waiter was handed before.
constexpr std::string_view kHandedOutBefore =
    "\"handed_out_before\":\"handed out before; it may have been printed already\"";

// The tasks `korvale tasks` lists for A that are handed to a waiter and not yet taken.
std::size_t handed_out(const std::string& listed) {
  std::size_t found = 0;
  for (auto at = listed.find("\"handed_out\":true"); at != std::string::npos;
       at = listed.find("\"handed_out\":true", at + 1)) {
    ++found;
  }
  return found;
}

// B's `korvale next` waiting through a passage, stopped (as Ctrl+Z stops
// it), and the task A sends then handed to it and held for it.
class StoppedNext : public Verbs {
 protected:
  void hand_a_task_to_a_stopped_next(const std::vector<std::string>& words) {
    const fs::path passage_at = temp_.path() / "passage" / endpoint_;
    passage_ = std::make_unique<Passage>(passage_at, b_.env["KORVALE_BRIDGE_SOCKET"]);
    ASSERT_TRUE(passage_->ready());
    auto spawned = next_through(b_, passage_at);
    ASSERT_TRUE(spawned);
    waiting_.emplace(std::move(*spawned));
    ASSERT_TRUE(test_support::wait_until([&] { return passage_->asked(); }, 60s)) << "the tool never asked";
    ASSERT_TRUE(waiting_->signal(SIGSTOP));
    std::vector<std::string> send = {"send", "B"};
    send.insert(send.end(), words.begin(), words.end());
    const auto sent = as(a_, send);
    ASSERT_EQ(sent.status.code, 0) << sent.stderr_data;
    id_ = line_of(sent.stdout_data);
    ASSERT_TRUE(test_support::wait_until([&] { return handed_out(as(a_, {"tasks"}).stdout_data) == 1; }, 60s))
        << as(a_, {"tasks"}).stdout_data;
  }

  std::unique_ptr<Passage> passage_;
  std::optional<sys::Child> waiting_;
  std::string id_;
};

// `korvale next` stopped (as Ctrl+Z stops it) while it waits: the task sent
// then is handed to it and held for it, not delivered; once the stopped
// tool is killed, a plain `korvale next` prints it at once (within the
// three seconds it waits), marked as handed out before, and the task is
// delivered once.
TEST_F(StoppedNext, AStoppedNextThatIsKilledLeavesItsTaskToAPlainNextAtOnce) {
  ASSERT_NO_FATAL_FAILURE(hand_a_task_to_a_stopped_next({"count", "the", "files"}));
  EXPECT_EQ(in_state(as(a_, {"tasks"}).stdout_data, "pending"), 1u) << "held is not delivered";

  ASSERT_TRUE(waiting_->signal(SIGKILL));
  auto ended = waiting_->wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->stdout_data, "") << "the stopped tool wrote something out";
  const auto taken = as(b_, {"next", "3000"});
  EXPECT_NE(taken.stdout_data.find("\"prompt\":\"count the files\""), std::string::npos) << taken.stdout_data;
  EXPECT_NE(taken.stdout_data.find(kHandedOutBefore), std::string::npos) << taken.stdout_data;
  EXPECT_EQ(as(b_, {"next", "0"}).stdout_data, "null\n");
  EXPECT_EQ(in_state(as(a_, {"tasks"}).stdout_data, "delivered"), 1u);
}

// The same stopped waiter let go again within its hold: it writes the task
// out itself, and the recipient's next ask has nothing.
TEST_F(StoppedNext, AStoppedNextThatGoesOnWithinItsHoldWritesItsTaskOutOnce) {
  ASSERT_NO_FATAL_FAILURE(hand_a_task_to_a_stopped_next({"print", "42"}));
  ASSERT_TRUE(waiting_->signal(SIGCONT));
  auto ended = waiting_->wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status.code, 0) << ended->stderr_data;
  EXPECT_NE(ended->stdout_data.find("\"prompt\":\"print 42\""), std::string::npos) << ended->stdout_data;
  EXPECT_EQ(ended->stdout_data.find("handed_out_before"), std::string::npos) << ended->stdout_data;
  EXPECT_EQ(as(b_, {"next", "0"}).stdout_data, "null\n");
  EXPECT_EQ(in_state(as(a_, {"tasks"}).stdout_data, "delivered"), 1u);
}

// Stopped past its hold, the waiter's task goes to the next ask; let go
// then, the first tool writes out what it had been handed, but its word is
// refused and it fails saying the task is not its own.
TEST_F(StoppedNext, AStoppedNextLetGoAfterItsHoldIsToldTheTaskWentToAnotherWaiter) {
  ASSERT_NO_FATAL_FAILURE(hand_a_task_to_a_stopped_next({"print", "42"}));
  const std::string& id = id_;

  const auto second = as(b_, {"next", "30000"});
  EXPECT_NE(second.stdout_data.find("\"id\":\"" + id + "\""), std::string::npos) << second.stdout_data;
  EXPECT_NE(second.stdout_data.find(kHandedOutBefore), std::string::npos) << second.stdout_data;
  ASSERT_TRUE(waiting_->signal(SIGCONT));
  auto first = waiting_->wait();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status.code, 2) << first->stderr_data;
  EXPECT_NE(first->stdout_data.find("\"id\":\"" + id + "\""), std::string::npos) << first->stdout_data;
  EXPECT_EQ(first->stderr_data, "korvale: task " + id + " was written out, but it is not this waiter's: task " + id +
                                    " was taken by another waiter meanwhile\n");
  EXPECT_EQ(in_state(as(a_, {"tasks"}).stdout_data, "delivered"), 1u);
}

// A waiter of our own speaking the bridge wire on B's socket with B's
// token: it asks for a task, reads it, and says nothing more unless told.
class SilentWaiter {
 public:
  explicit SilentWaiter(const Agent& b)
      : auth_{b.env.at("KORVALE_PEER_ID"), b.env.at("KORVALE_PEER_TOKEN")} {
    auto connected = sys::unix_connect(b.env.at("KORVALE_BRIDGE_SOCKET"), 5s);
    if (connected) fd_ = std::move(*connected);
  }
  // The task the bridge hands out for the next ask, confirming; none when
  // nothing came.
  std::optional<bw::TaskDelivery> ask() {
    const auto reply = exchange(bw::WireCommand::NextTask{30'000, true});
    const auto* next = reply ? reply->response.get_if<bw::WireResponse::NextTask>() : nullptr;
    if (next == nullptr) {
      ADD_FAILURE() << "no next_task answer: " << (reply ? bw::encode_line(*reply) : std::string("none"));
      return std::nullopt;
    }
    return next->task;
  }
  std::optional<bw::WireReply> exchange(bw::WireCommand command) {
    const auto line = bw::encode_line(bw::WireRequest{bw::kProtocolVersion, "raw-" + std::to_string(++sent_), auth_,
                                                      std::move(command)});
    if (!fd_.valid() || ::send(fd_.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
      return std::nullopt;
    }
    std::string got;
    char c = 0;
    for (;;) {
      pollfd readable{fd_.get(), POLLIN, 0};
      if (::poll(&readable, 1, 60'000) <= 0 || ::recv(fd_.get(), &c, 1, 0) != 1) return std::nullopt;
      got.push_back(c);
      if (c == '\n') break;
    }
    auto reply = bw::decode_line<bw::WireReply>(got);
    if (!reply) {
      ADD_FAILURE() << "an unreadable reply: " << got;
      return std::nullopt;
    }
    return std::move(*reply);
  }

 private:
  bw::WireAuth auth_;
  sys::Fd fd_;
  int sent_ = 0;
};

// Reads its task and stays connected without a word: the task is the next
// ask's once the hold is over, marked, and the late word is refused in words.
TEST_F(Verbs, AWaiterThatReadsItsTaskAndNeverTakesItLosesItWhileStillConnected) {
  const std::string id = line_of(as(a_, {"send", "B", "count", "the", "files"}).stdout_data);
  SilentWaiter silent(b_);
  const auto held = silent.ask();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->id, id);
  EXPECT_EQ(handed_out(as(a_, {"tasks"}).stdout_data), 1u);

  const auto next = as(b_, {"next", "30000"});
  EXPECT_NE(next.stdout_data.find("\"id\":\"" + id + "\""), std::string::npos) << next.stdout_data;
  EXPECT_NE(next.stdout_data.find(kHandedOutBefore), std::string::npos) << next.stdout_data;
  EXPECT_NE(next.stderr_data.find("task " + id + " was handed out before; it may have been printed already"),
            std::string::npos)
      << next.stderr_data;
  const auto late = silent.exchange(bw::WireCommand::TaskTaken{id});
  ASSERT_TRUE(late);
  const auto* refused = late->response.get_if<bw::WireResponse::Error>();
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->message, "task " + id + " was taken by another waiter meanwhile");
  EXPECT_EQ(in_state(as(a_, {"tasks"}).stdout_data, "delivered"), 1u);
}

// Killed after it printed its task, before its word reached the bridge: the
// next waiter's print says the task was handed out before.
TEST_F(Verbs, AWaiterKilledBetweenPrintingAndTakingLeavesTheTaskMarkedForTheNext) {
  const fs::path passage_at = temp_.path() / "passage" / endpoint_;
  Passage passage(passage_at, b_.env["KORVALE_BRIDGE_SOCKET"], true);
  ASSERT_TRUE(passage.ready());
  auto waiting = next_through(b_, passage_at);
  ASSERT_TRUE(waiting);
  ASSERT_TRUE(test_support::wait_until([&] { return passage.asked(); }, 60s)) << "the tool never asked";
  const std::string id = line_of(as(a_, {"send", "B", "print", "42"}).stdout_data);
  ASSERT_TRUE(test_support::wait_until([&] { return passage.held_a_word(); }, 60s)) << "the tool said nothing";
  ASSERT_TRUE(waiting->signal(SIGKILL));
  auto killed = waiting->wait();
  ASSERT_TRUE(killed);
  EXPECT_NE(killed->stdout_data.find("\"id\":\"" + id + "\""), std::string::npos) << "it printed nothing";

  const auto next = as(b_, {"next", "30000"});
  EXPECT_NE(next.stdout_data.find("\"id\":\"" + id + "\""), std::string::npos) << next.stdout_data;
  EXPECT_NE(next.stdout_data.find(kHandedOutBefore), std::string::npos) << next.stdout_data;
  EXPECT_EQ(as(b_, {"next", "0"}).stdout_data, "null\n");
  EXPECT_EQ(in_state(as(a_, {"tasks"}).stdout_data, "delivered"), 1u);
}

// Held by a waiter, not taken, when korvaled is killed: nobody had it, so
// after the restart it is pending, not failed, and delivered once.
TEST_F(Verbs, ATaskHeldWhenKorvaledIsKilledIsPendingAfterTheRestartAndDeliveredOnce) {
  const std::string id = line_of(as(a_, {"send", "B", "count", "the", "files"}).stdout_data);
  {
    SilentWaiter silent(b_);
    ASSERT_TRUE(silent.ask());
    kill_and_restart();
  }
  const auto tasks = as(a_, {"tasks"}).stdout_data;
  EXPECT_EQ(in_state(tasks, "pending"), 1u) << tasks;
  EXPECT_EQ(in_state(tasks, "failed"), 0u) << tasks;
  const auto next = as(b_, {"next", "30000"});
  EXPECT_NE(next.stdout_data.find("\"id\":\"" + id + "\""), std::string::npos) << next.stdout_data;
  EXPECT_NE(next.stdout_data.find(kHandedOutBefore), std::string::npos) << next.stdout_data;
  EXPECT_EQ(as(b_, {"next", "0"}).stdout_data, "null\n");
  EXPECT_EQ(in_state(as(a_, {"tasks"}).stdout_data, "delivered"), 1u);
}

// Two waiters of the same agent race for thirty tasks: each task is
// written out by exactly one of them, once.
TEST_F(Verbs, ThirtyTasksToTwoRacingWaitersAreEachDeliveredOnce) {
  constexpr int kTasks = 30;
  std::mutex mutex;
  std::vector<std::string> taken;
  std::atomic<bool> done{false};
  const auto race = [&] {
    while (!done) {
      const auto out = as(b_, {"next", "2000"});
      if (out.stdout_data.empty() || out.stdout_data == "null\n") continue;
      std::lock_guard lock(mutex);
      taken.push_back(out.stdout_data);
    }
  };
  std::thread first(race);
  std::thread second(race);
  std::vector<std::string> ids;
  for (int i = 0; i < kTasks; ++i) {
    const auto sent = as(a_, {"send", "B", "task", std::to_string(i)});
    ASSERT_EQ(sent.status.code, 0) << sent.stderr_data;
    ids.push_back(line_of(sent.stdout_data));
  }
  const bool all = test_support::wait_until(
      [&] {
        std::lock_guard lock(mutex);
        return taken.size() >= static_cast<std::size_t>(kTasks);
      },
      120s);
  done = true;
  first.join();
  second.join();
  ASSERT_TRUE(all) << taken.size();
  EXPECT_EQ(taken.size(), static_cast<std::size_t>(kTasks));
  for (const auto& id : ids) {
    std::size_t seen = 0;
    for (const auto& out : taken) seen += out.find("\"id\":\"" + id + "\"") != std::string::npos;
    EXPECT_EQ(seen, 1u) << id;
  }
  EXPECT_EQ(in_state(as(a_, {"tasks"}).stdout_data, "delivered"), static_cast<std::size_t>(kTasks));
}

}  // namespace
