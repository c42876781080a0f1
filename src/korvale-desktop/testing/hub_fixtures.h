#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/scripted_host.h"

// Hubs for tests: one whose worker serves connections to scripted hosts the
// test hands it, and one started for real whose worker is stopped with it.
namespace korvale_desktop::testing {

using machines::terminal_hub::TerminalHub;

// Counts the hub's wake calls.
struct WakeCounter {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  machines::terminal_hub::Wake callback() const {
    return [count = count] { count->fetch_add(1); };
  }
  int value() const { return count->load(); }
};

// A hub whose worker the test drives: each connect() runs what a worker
// does with a fresh connection (listing, streams, job loop) against a
// scripted host, until that host hangs up or the next connect.
class HubOnHost {
 public:
  explicit HubOnHost(std::filesystem::path state_root = "/nonexistent-state", std::string desktop_id = "desk-test");
  ~HubOnHost();
  HubOnHost(const HubOnHost&) = delete;
  HubOnHost& operator=(const HubOnHost&) = delete;

  const TerminalHub& hub() const { return hub_; }
  int wakes() const { return wakes_.value(); }

  // Connects to `host` and serves it on the worker thread; returns once the
  // hub is Connected.
  void connect(ScriptedHost& host);
  // Waits until the worker has let go of its connection (the host hung up).
  bool wait_disconnected(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  WakeCounter wakes_;
  std::shared_ptr<machines::terminal_hub::JobReceiver> jobs_;  // before hub_: its initialiser fills it
  TerminalHub hub_;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> serving_ = std::make_shared<std::atomic<bool>>(false);
};

// TerminalHub::start, stopped when the value goes.
struct StartedHub {
  TerminalHub hub;
  StartedHub(std::filesystem::path state_root, std::string desktop_id, machines::terminal_hub::HubConfig config,
             machines::terminal_hub::Wake wake = {})
      : hub(TerminalHub::start(std::move(state_root), std::move(desktop_id), std::move(wake), std::move(config))) {}
  ~StartedHub() { hub.stop(); }
  StartedHub(const StartedHub&) = delete;
  StartedHub& operator=(const StartedHub&) = delete;
  const TerminalHub* operator->() const { return &hub; }
};

// A hub with no worker: the test reads the jobs the view sends it.
struct QuietHub {
  TerminalHub hub;
  machines::terminal_hub::JobReceiver jobs;
  static QuietHub make(const std::string& state = "/nonexistent-state", std::string desktop_id = "desk-test") {
    auto [hub, jobs] = TerminalHub::inner(state, std::move(desktop_id), {});
    return QuietHub{std::move(hub), std::move(jobs)};
  }
  // Every job sent so far, in order.
  std::vector<machines::terminal_hub::Job> drain() {
    std::vector<machines::terminal_hub::Job> out;
    sys::RecvStatus status{};
    while (auto job = jobs.recv_for(std::chrono::milliseconds(0), &status)) out.push_back(std::move(*job));
    return out;
  }
  // The terminal jobs among them: "create S:main:1", "close S:main:2", ...
  std::vector<std::string> terminal_jobs() {
    std::vector<std::string> out;
    for (auto& job : drain()) {
      if (const auto* create = std::get_if<machines::terminal_hub::job::Create>(&job))
        out.push_back("create " + create->details.key);
      if (const auto* replace = std::get_if<machines::terminal_hub::job::Replace>(&job)) {
        out.push_back("replace " + replace->details.key);
      }
      if (const auto* close = std::get_if<machines::terminal_hub::job::Close>(&job)) out.push_back("close " + close->key);
    }
    return out;
  }
};

}  // namespace korvale_desktop::testing
