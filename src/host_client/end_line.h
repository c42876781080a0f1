#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host_client/service.h"

// The one answer line of `korvaled --end-service`, which another machine
// reads over ssh: "korvale-end 1" and what was found or done.
//
//   korvale-end 1 running pid=4242 version=0.1.30
//   korvale-end 1 ended
//   korvale-end 1 not-running
//   korvale-end 1 refused not-korvaled pid=4242
namespace host_client::remote::end {

enum class Refusal : std::uint8_t {
  Changed,
  Unknown,
  NotKorvaled,
  OtherFolder,
  OtherInstall,
  StillRunning,
  Facts
};

std::string_view word(Refusal refusal);
std::optional<Refusal> refusal_of_word(std::string_view word);

struct Running {
  std::uint32_t pid = 0;
  std::optional<std::string> version;
  friend bool operator==(const Running&, const Running&) = default;
};
struct Ended {
  friend bool operator==(const Ended&, const Ended&) = default;
};
struct NotRunning {
  friend bool operator==(const NotRunning&, const NotRunning&) = default;
};
struct Refused {
  Refusal kind = Refusal::Facts;
  std::optional<std::uint32_t> pid;
  friend bool operator==(const Refused&, const Refused&) = default;
};

struct EndLine : std::variant<Running, Ended, NotRunning, Refused> {
  using variant::variant;

  std::string to_line() const;
  bool refused() const { return std::holds_alternative<Refused>(*this); }

  // A probe's answer; a service that ended while it was probed is Facts.
  static EndLine of_probe(const std::expected<service::Probe, service::EndError>& probe);
  // An end's answer for process `pid`.
  static EndLine of_end(const std::expected<service::Ended, service::EndError>& ended, std::uint32_t pid);
};

// The line a far machine printed, or nothing when it is not an end line.
std::optional<EndLine> parse_end_line(std::string_view line);

}  // namespace host_client::remote::end
