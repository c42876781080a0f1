// Requests the UI hands to the worker: each returns the receiving end of
// its answer at once, except any_running, which waits up to 3 s.
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub {

using namespace std::chrono_literals;

// The local keeps the receiving end and the job carries the sender, so the answer's life hangs on
// the job. If the worker drops the job unanswered, as it does while waiting between connection
// attempts, the caller finds the channel closed and gets no value.
sys::OneShot<Outcome<std::optional<std::string>>> HostCalls::login_path() const {
  sys::OneShot<Outcome<std::optional<std::string>>> answer;
  send_job(*inner_, job::LoginPath{answer.sender()});
  return answer;
}

sys::OneShot<Outcome<std::optional<host_wire::files::Reply>>> HostCalls::files(
    host_wire::files::Request request) const {
  sys::OneShot<Outcome<std::optional<host_wire::files::Reply>>> answer;
  send_job(*inner_, job::Files{std::move(request), answer.sender()});
  return answer;
}

sys::OneShot<Outcome<std::vector<host_wire::attention::JournalEntry>>> HostCalls::journal(
    std::uint64_t since_ms) const {
  sys::OneShot<Outcome<std::vector<host_wire::attention::JournalEntry>>> answer;
  send_job(*inner_, job::Journal{since_ms, answer.sender()});
  return answer;
}

sys::OneShot<RequestOutcome<host_wire::workspace::Loaded>> HostCalls::workspace_load(std::string workspace_id) const {
  sys::OneShot<RequestOutcome<host_wire::workspace::Loaded>> answer;
  send_job(*inner_, job::WorkspaceLoad{std::move(workspace_id), answer.sender()});
  return answer;
}

sys::OneShot<Outcome<RelayReply>> HostCalls::relay(RelayCall call) const {
  sys::OneShot<Outcome<RelayReply>> answer;
  send_job(*inner_, job::Relay{std::move(call), answer.sender()});
  return answer;
}

// The answer is a bare map with no Outcome around it, so it has no place for an error.
sys::OneShot<std::map<std::string, bool>> HostCalls::foreground_jobs(std::vector<std::string> keys) const {
  sys::OneShot<std::map<std::string, bool>> answer;
  send_job(*inner_, job::ForegroundJobs{std::move(keys), answer.sender()});
  return answer;
}

bool HostCalls::any_running(std::string_view layer_prefix) const {
  // No answer in time, or none at all: count it as still running.
  const auto running = running_in(layer_prefix);
  // Only an answered, empty list gives false here; one listed terminal or a missing answer gives
  // true.
  return !running || !running->empty();
}

// Blocks the calling thread for the answer. None means no list came, while an empty vector means
// the worker answered that nothing runs; callers must keep the two apart.
std::optional<std::vector<RunningTerminal>> HostCalls::running_in(std::string_view layer_prefix) const {
  sys::OneShot<std::vector<RunningTerminal>> answer;
  // Terminal keys are layer prefix, ":", node id. With the colon added, "a" becomes "a:", which is
  // no prefix of "ab:n1".
  send_job(*inner_, job::AnyRunning{std::string(layer_prefix) + ":", answer.sender()});
  return answer.wait_for(3s);
}

}  // namespace korvale_desktop::machines::terminal_hub
