// Which agent programs the machine of a remote canvas has: its hub is asked
// once per connection (or again on request), and the answer is taken by a
// later tick so that the UI thread never waits for the host.
#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/crew/launch/installed/agent_programs.h"

namespace korvale_desktop::canvas::agents::programs {
namespace {

constexpr std::string_view kLog = "canvas";

}  // namespace

Programs::Programs(const nodes::AgentsDeps& deps, nodes::TerminalNodes& nodes, std::function<void()> sync_terminals)
    : deps_(deps), nodes_(nodes), sync_terminals_(std::move(sync_terminals)) {}

void Programs::settle(Clock::time_point now) {
  settle_programs(now);
  settle_recheck(now);
}

void Programs::programs_tick(Clock::time_point now) {
  // A canvas kept on this computer finds its programs here, not through a
  // host.
  if (programs_probe_ || !document().is_remote()) return;
  const auto& hub = deps_.home;
  if (!hub.state().connected()) return;
  const std::uint64_t connection = hub.generation();
  if (!programs_recheck_ && installed_programs_ && probed_connection_ == connection) return;

  programs_recheck_ = false;
  probe_started_ = now;
  std::vector<std::string> names;
  for (auto& [preset, program] : crew::launch::agent_programs(deps_.manifests)) names.push_back(std::move(program));
  ProgramsProbe probe{.deadline = now + kProgramsLimit, .connection = connection};
  hub.programs(std::move(names), probe.answer.sender());
  programs_probe_ = std::move(probe);
}

void Programs::settle_programs(Clock::time_point now) {
  if (!programs_probe_) return;
  sys::RecvStatus status = sys::RecvStatus::Ok;
  auto answer = programs_probe_->answer.wait_for(std::chrono::milliseconds(0), &status);
  if (!answer && status == sys::RecvStatus::Timeout && now < programs_probe_->deadline) return;

  if (answer && *answer) {
    installed_programs_ = std::set<std::string>((*answer)->begin(), (*answer)->end());
    programs_failed_ = false;
  } else {
    // An error, no answer in time, or the hub dropped the question: nothing
    // counts as installed until the next probe says otherwise.
    const std::string why = answer ? answer->error() : status == sys::RecvStatus::Closed ? "no answer" : "timed out";
    diag::warn(kLog, "agent programs not known", {{"canvas", deps_.canvas_key}, {"error", why}});
    installed_programs_ = std::set<std::string>();
    programs_failed_ = true;
  }
  probed_connection_ = programs_probe_->connection;
  programs_probe_.reset();
  nodes_.redraw();
}

void Programs::request_programs_recheck() { programs_recheck_ = true; }

const std::optional<std::set<std::string>>& Programs::installed_programs() const { return installed_programs_; }

bool Programs::programs_probe_failed() const { return programs_failed_; }

}  // namespace korvale_desktop::canvas::agents::programs
