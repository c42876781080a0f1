#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "model/node.h"

// A restart of an agent node's terminal as it is asked for (relaunch.cpp),
// also by the usage-limit key rotations that restart it on another key.
namespace korvale_desktop::canvas::agents::restarts {

// A restart of a terminal node's terminal: what it says while it waits for
// its key, what the canvas notice says meanwhile and once the new terminal
// was asked for, what to put back on the node when a retry of it is
// refused, and the account's keys still to be tried.
struct Restart {
  struct Nothing {
    friend bool operator==(const Nothing&, const Nothing&) = default;
  };
  // The agent the node ran before a switch.
  struct Agent {
    std::optional<model::node::AgentPreset> preset;
    std::optional<std::string> account_id;
    std::optional<model::node::AgentSession> session;
    friend bool operator==(const Agent&, const Agent&) = default;
  };
  // A usage-limit rotation's pool key before it, and the node's rotation
  // record (attempts, last attempt) before it.
  struct Key {
    uint32_t index = 0;
    std::optional<std::pair<uint32_t, std::chrono::steady_clock::time_point>> rotation;
    friend bool operator==(const Key&, const Key&) = default;
  };
  using PutBack = std::variant<Nothing, Agent, Key>;

  std::string reading;
  PutBack put_back;
  std::optional<std::string> restart_notice;
  std::optional<std::string> done_text;
  // The pool's keys (indices from 0) in the order they are to be tried
  // next; one taken and not used goes back in front.
  std::deque<uint32_t> keys;

  // The request of a plain restart.
  static Restart plain();
  // A restart onto key k of the n keys of the node's account (k counted
  // from 1): only formats and stores, starts nothing.
  static Restart on_key(std::string_view title, uint32_t k, uint32_t n, std::string done_text,
                        std::deque<uint32_t> keys);
  friend bool operator==(const Restart&, const Restart&) = default;
};

}  // namespace korvale_desktop::canvas::agents::restarts
