#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

// What a look at a terminal service found: the process that serves, that
// none runs, or why it could not be told (a sentence for the user).
namespace korvale_desktop::machines::restart_service {

namespace probe_answer {
struct Running {
  std::uint32_t pid = 0;
  friend bool operator==(const Running&, const Running&) = default;
};
struct NotRunning {
  friend bool operator==(const NotRunning&, const NotRunning&) = default;
};
struct Refused {
  std::string text;
  friend bool operator==(const Refused&, const Refused&) = default;
};
}  // namespace probe_answer

struct ProbeAnswer : std::variant<probe_answer::Running, probe_answer::NotRunning, probe_answer::Refused> {
  using variant::variant;
};

// The hub's probe result (the serving pid, none, or a refusal text) as an
// answer.
ProbeAnswer answer_of(const std::expected<std::optional<std::uint32_t>, std::string>& probed);

}  // namespace korvale_desktop::machines::restart_service
