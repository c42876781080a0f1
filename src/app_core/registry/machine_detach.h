// The order of detaching a machine from a canvas: its detach command runs
// first; only when it succeeded are the machine's terminals closed and the
// machine forgotten (registry, remembered passwords, relay list). A failed
// command leaves everything as it was, terminals included, and says why.
//
//   auto done = registry_ops::detach_in_order({.command = ..., .close_terminals = ..., .forget = ...});
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace app_core::registry_ops {

struct DetachSteps {
  std::function<std::expected<void, std::string>()> command;
  std::function<void()> close_terminals;
  std::function<void()> forget;
};

// The command's error text when it failed; nothing else then ran.
std::expected<void, std::string> detach_in_order(const DetachSteps& steps);

}  // namespace app_core::registry_ops
