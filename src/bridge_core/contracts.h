#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_core/tasks/tasks.h"
#include "bridge_wire/contract.h"
#include "bridge_wire/task.h"

// What a task's contract does: terms checked before a task exists, a
// hand-off linked to the task its sender works on (sharing that task's
// deadline and round limit), and the text typed into the recipient.
namespace bridge_core::contracts {

// Nothing when the contract is acceptable, else the complaint.
std::optional<std::string> validate(const bridge_wire::TaskContract& contract);

struct Chain {
  uint32_t round = 0;  // 0 without a parent, else the parent's round plus 1
  std::optional<std::string> parent;
  std::optional<uint64_t> deadline_ms;  // the earlier of its own and the parent's
  std::optional<uint32_t> round_limit;  // the smaller of its own and the parent's
  friend bool operator==(const Chain&, const Chain&) = default;
};

// Why a task may not be handed on once more: its round limit is reached.
// text() is the complaint the sender reads, with the command to finish it.
struct RoundLimitReached {
  std::string task;    // the parent task's id
  uint32_t limit = 0;  // the hand-offs it allows
  uint32_t round = 0;  // the hand-off this would have been
  std::string text() const;
  friend bool operator==(const RoundLimitReached&, const RoundLimitReached&) = default;
};

// Links a new task made at `now_ms` under `parent` (the task its sender is
// working on, if any); refused when the chain may not go deeper.
std::expected<Chain, RoundLimitReached> chain(const tasks::TaskRecord* parent,
                                              const std::optional<bridge_wire::TaskContract>& contract,
                                              uint64_t now_ms);

// The text typed into the recipient's terminal for a task, the contract's
// terms written out.
std::string format(const bridge_wire::TaskDelivery& delivery, std::string_view sender_label,
                   std::optional<uint32_t> round_limit);

}  // namespace bridge_core::contracts
