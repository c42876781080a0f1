// Which agent programs the machine of a remote canvas has: its hub is asked
// once per connection (or again on request), and the answer is taken by a
// later tick so that the UI thread never waits for the host.
#include "diag/logging.h"
#include "korvale-desktop/crew/launch/agent_programs.h"
#include "korvale-desktop/canvas/agents/agent_state.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/machines/terminal_hub/job.h"

namespace korvale_desktop::canvas {

void AgentTerminals::programs_tick(Clock::time_point now) {
  State& s = *state_;
  // A canvas kept on this computer finds its programs here, not through a
  // host.
  if (s.programs_probe || !document().is_remote()) return;
  const auto& hub = deps_.home;
  if (!hub.state().connected()) return;
  const std::uint64_t connection = hub.shared().generation.load();
  if (!s.programs_recheck && s.installed_programs && s.probed_connection == connection) return;

  s.programs_recheck = false;
  s.probe_started = now;
  std::vector<std::string> names;
  for (auto& [preset, program] : crew::launch::agent_programs(deps_.manifests)) names.push_back(std::move(program));
  State::ProgramsProbe probe{.deadline = now + kProgramsLimit, .connection = connection};
  hub.job(machines::terminal_hub::job::Programs{std::move(names), probe.answer.sender()});
  s.programs_probe = std::move(probe);
}

void AgentTerminals::settle_programs(Clock::time_point now) {
  State& s = *state_;
  if (!s.programs_probe) return;
  sys::RecvStatus status = sys::RecvStatus::Ok;
  auto answer = s.programs_probe->answer.wait_for(std::chrono::milliseconds(0), &status);
  if (!answer && status == sys::RecvStatus::Timeout && now < s.programs_probe->deadline) return;

  if (answer && *answer) {
    s.installed_programs = std::set<std::string>((*answer)->begin(), (*answer)->end());
    s.programs_failed = false;
  } else {
    // An error, no answer in time, or the hub dropped the question: nothing
    // counts as installed until the next probe says otherwise.
    const std::string why = answer ? answer->error() : status == sys::RecvStatus::Closed ? "no answer" : "timed out";
    diag::warn(kLog, "agent programs not known", {{"canvas", deps_.canvas_key}, {"error", why}});
    s.installed_programs = std::set<std::string>();
    s.programs_failed = true;
  }
  s.probed_connection = s.programs_probe->connection;
  s.programs_probe.reset();
  redraw();
}

void AgentTerminals::request_programs_recheck() { state_->programs_recheck = true; }

const std::optional<std::set<std::string>>& AgentTerminals::installed_programs() const {
  return state_->installed_programs;
}

bool AgentTerminals::programs_probe_failed() const { return state_->programs_failed; }

}  // namespace korvale_desktop::canvas
