#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/hub_fixtures.h"

// A hub whose worker is the test's: every relay call it is handed is noted
// ("claim", "outbox", "forward lab", "ack t1", "reject t1", "plan") and
// answered by the test's rule, by default as a host that grants the lease
// and has nothing waiting. hold() keeps the answers back until release();
// calls that come meanwhile are still noted, as by a host that serves its
// callers side by side, so a test can wait for each of them.
namespace korvale_desktop::testing {

// Its hub is a QuietHub's whose jobs its own thread serves.
class RelayHost : QuietHub {
 public:
  using Reply = machines::terminal_hub::Outcome<machines::terminal_hub::RelayReply>;
  using Rule = std::function<Reply(const machines::terminal_hub::RelayCall&)>;

  explicit RelayHost(std::string desktop_id = "desk-test")
      : QuietHub(QuietHub::make("/nonexistent-state", std::move(desktop_id))) {
    serving_ = std::thread([this] {
      while (auto next = jobs.recv()) {
        auto* relay = std::get_if<machines::terminal_hub::job::Relay>(&*next);
        if (relay == nullptr) continue;
        {
          std::lock_guard lock(mutex_);
          calls_.push_back(name_of(relay->call));
          changed_.notify_all();
          if (held_) {
            held_calls_.push_back(std::move(*relay));
            continue;
          }
        }
        std::lock_guard answering(answering_);
        reply_to(std::move(*relay));
      }
    });
  }
  ~RelayHost() {
    release();
    machines::terminal_hub::testing::stage_of(hub).jobs().with(
        [](std::optional<machines::terminal_hub::JobChannel>& jobs) {
          if (jobs) (*jobs)->close();
        });
    serving_.join();
  }
  RelayHost(const RelayHost&) = delete;
  RelayHost& operator=(const RelayHost&) = delete;

  // Connected, writable and federating unless told otherwise.
  void link(bool federation = true, bool read_only = false) {
    set_state(machines::terminal_hub::hub_state::Connected{});
    machines::terminal_hub::testing::stage_of(hub).federation().store(federation);
    machines::terminal_hub::testing::stage_of(hub).read_only().store(read_only);
  }
  void set_state(machines::terminal_hub::HubState state) {
    machines::terminal_hub::testing::stage_of(hub).state().with(
        [&](machines::terminal_hub::HubState& now) { now = std::move(state); });
  }

  void answer(Rule rule) {
    std::lock_guard lock(mutex_);
    rule_ = std::move(rule);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  // The held calls are answered in the order they came, before any later one.
  void release() {
    std::lock_guard answering(answering_);
    std::vector<machines::terminal_hub::job::Relay> held;
    {
      std::lock_guard lock(mutex_);
      held_ = false;
      held.swap(held_calls_);
    }
    for (auto& relay : held) reply_to(std::move(relay));
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t count(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::ranges::count(calls_, name));
  }
  // Waits (without limit: ctest ends a test that hangs) until `name` was
  // called `times` times.
  void wait_for(std::string_view name, std::size_t times = 1) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return static_cast<std::size_t>(std::ranges::count(calls_, name)) >= times; });
  }

  // A host that has nothing waiting and takes everything.
  static Reply standard(const machines::terminal_hub::RelayCall& call) {
    namespace reply = machines::terminal_hub::relay_reply;
    if (std::holds_alternative<machines::terminal_hub::relay_call::Outbox>(call))
      return machines::terminal_hub::RelayReply{reply::Items{}};
    if (std::holds_alternative<machines::terminal_hub::relay_call::Plan>(call))
      return machines::terminal_hub::RelayReply{reply::Stored{}};
    return machines::terminal_hub::RelayReply{reply::Done{}};
  }

  using QuietHub::hub;

 private:
  // Under answering_, so that the rule runs for one call at a time.
  void reply_to(machines::terminal_hub::job::Relay relay) {
    Rule rule;
    {
      std::lock_guard lock(mutex_);
      rule = rule_;
    }
    (void)relay.reply.send(rule ? rule(relay.call) : standard(relay.call));
  }

  static std::string name_of(const machines::terminal_hub::RelayCall& call) {
    namespace c = machines::terminal_hub::relay_call;
    if (std::holds_alternative<c::Outbox>(call)) return "outbox";
    if (std::holds_alternative<c::Plan>(call)) return "plan";
    return "askpass";
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> calls_;
  bool held_ = false;
  std::vector<machines::terminal_hub::job::Relay> held_calls_;
  std::mutex answering_;
  Rule rule_;
  std::thread serving_;
};

}  // namespace korvale_desktop::testing
