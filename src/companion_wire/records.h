#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json.h"

// The records a state message lists. A terminal is named by its peer id: the
// canvas's key, ":" and the terminal node's number in decimal; a waiting
// question by its item (item.h). Every member is always written and
// required when read, but for the question's id, which older desktops did
// not send.
namespace companion_wire {

// One agent terminal that waits for the user.
struct NeedsYou {
  std::string item;         // the question's item (item.h); approve and deny name it
  std::string canvas;       // the same text in every record of one canvas
  std::string agent;        // the terminal node's title
  std::string kind;         // "approval", "input", "error" or "bell"
  std::string reason;       // a short phrase for people
  bool answerable = false;  // the desktop knows the keys that approve and deny
  uint64_t since_ms = 0;    // host clock, ms since the epoch
  // The host's id of the question it waits on, also the tail of the item:
  // for devices that echo it apart.
  std::optional<std::string> prompt;
  friend bool operator==(const NeedsYou&, const NeedsYou&) = default;
};

// One terminal of a canvas and its status word.
struct AgentStatus {
  std::string id;  // peer id; a prompt names it
  std::string canvas;
  std::string title;
  std::string status;
  friend bool operator==(const AgentStatus&, const AgentStatus&) = default;
};

// One recent event of an agent terminal.
struct RecentLine {
  std::string agent;
  std::string canvas;
  std::string text;
  uint64_t at_ms = 0;
  friend bool operator==(const RecentLine&, const RecentLine&) = default;
};

}  // namespace companion_wire

template <>
struct json::Describe<companion_wire::NeedsYou> {
  using T = companion_wire::NeedsYou;
  static constexpr auto record =
      json::record<T>("NeedsYou", json::field("item", &T::item), json::field("canvas", &T::canvas),
                      json::field("agent", &T::agent), json::field("kind", &T::kind), json::field("reason", &T::reason),
                      json::field("answerable", &T::answerable), json::field("since_ms", &T::since_ms),
                      json::field("prompt", &T::prompt, json::OmitAbsent));
};
template <>
struct json::Describe<companion_wire::AgentStatus> {
  using T = companion_wire::AgentStatus;
  static constexpr auto record =
      json::record<T>("AgentStatus", json::field("id", &T::id), json::field("canvas", &T::canvas),
                      json::field("title", &T::title), json::field("status", &T::status));
};
template <>
struct json::Describe<companion_wire::RecentLine> {
  using T = companion_wire::RecentLine;
  static constexpr auto record =
      json::record<T>("RecentLine", json::field("agent", &T::agent), json::field("canvas", &T::canvas),
                      json::field("text", &T::text), json::field("at_ms", &T::at_ms));
};
