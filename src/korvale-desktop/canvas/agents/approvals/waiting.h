#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/ids.h"

namespace korvale_desktop::canvas::agents::approvals {

// One terminal that waits for the user (approvals.cpp), in list order:
// approvals first, then input, usage limits, failing calls, failures and
// bells, each by node id (the same order as surface::WaitKind).
enum class WaitKind : std::uint8_t {
  Approval,
  Input,
  Limit,
  Retrying,
  Failed,
  Bell,
};
struct Waiting {
  std::string title;
  std::string label;  // "needs approval: Allow edit? (y/n)", what the user can do for a limit
  // The host's id of the question, which an answer names so that it never
  // lands on a later one; none for a failure or a bell.
  std::optional<std::string> prompt;
  // An approval whose screen shows the options that approve and deny it.
  bool answerable = false;
  model::NodeId node;
  std::uint64_t since_ms = 0;  // 0: from the bell alone
  WaitKind kind = WaitKind::Bell;
  friend bool operator==(const Waiting&, const Waiting&) = default;
};

}  // namespace korvale_desktop::canvas::agents::approvals
