#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host_client/end_line.h"

// What running `--end-service` on another machine came to.
namespace korvale_desktop::machines::restart_service {

namespace end_outcome {
// The far side answered with its end line.
struct Line {
  host_client::remote::end::EndLine line;
  friend bool operator==(const Line&, const Line&) = default;
};
// The transport failed before any answer and the reason is known (a changed
// host key, say); the text explains it.
struct Host {
  std::string text;
  friend bool operator==(const Host&, const Host&) = default;
};
// The far server predates --end-service.
struct TooOld {
  friend bool operator==(const TooOld&, const TooOld&) = default;
};
// No usable answer.
struct Failed {
  friend bool operator==(const Failed&, const Failed&) = default;
};
// The run did not end within its time limit.
struct TimedOut {
  friend bool operator==(const TimedOut&, const TimedOut&) = default;
};
}  // namespace end_outcome

struct EndOutcome
    : std::variant<end_outcome::Line, end_outcome::Host, end_outcome::TooOld, end_outcome::Failed, end_outcome::TimedOut> {
  using variant::variant;
  // For the log: "ended", "not_running", "running", "refused", "host",
  // "too_old", "failed", "timed_out".
  std::string_view word() const;
};

// The user's text for a far end line that refused: why the service there
// was not ended, naming the machine.
std::string refusal_text(const host_client::remote::end::Refused& refused, std::string_view host_label);

}  // namespace korvale_desktop::machines::restart_service
