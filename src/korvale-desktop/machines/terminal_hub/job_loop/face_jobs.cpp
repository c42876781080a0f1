// The faces' calls that each hand the worker one job and return at once:
// the worker serves them in the order called, on its own thread.
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"

namespace korvale_desktop::machines::terminal_hub {

// Nothing comes back to the caller: a create the host refuses shows up later as a view whose text
// says why.
void Terminals::create(TermSpec details) const { send_job(*inner_, job::Create{std::move(details)}); }

// The worker looks the key up when it serves the job, so a resize queued right after a create
// finds the view that create made.
void Terminals::resize(std::uint16_t columns, std::uint16_t rows, std::string key) const {
  send_job(*inner_, job::Resize{columns, rows, std::move(key)});
}

// When serving it, stop answers done on each of its paths, also when only names another terminal
// and nothing is closed.
void Terminals::stop_terminal(std::string key, Reply<std::monostate> done, std::optional<std::uint64_t> only) const {
  send_job(*inner_, job::Stop{std::move(key), std::move(done), only});
}

void Terminals::programs(std::vector<std::string> names, Reply<Outcome<std::vector<std::string>>> reply) const {
  send_job(*inner_, job::Programs{std::move(names), std::move(reply)});
}

// A failed delivery reaches nobody here; serve_request only logs a warning with the id.
void CanvasNews::answer_intent(host_wire::canvas::IntentOutcome outcome, std::string id) const {
  send_job(*inner_, job::IntentAnswer{std::move(outcome), std::move(id)});
}

void HostCalls::browse(std::optional<std::string> path, std::optional<std::string> enter,
                       Reply<Outcome<host_wire::directory::Listed>> reply) const {
  send_job(*inner_, job::Browse{std::move(path), std::move(enter), std::move(reply)});
}

// The reply keeps the kind of a client error besides its text, unlike browse, which gets the text
// alone.
void HostCalls::workspace_save(std::string workspace_id, host_wire::JsonValue document,
                               std::optional<std::uint64_t> base_revision,
                               Reply<RequestOutcome<host_wire::workspace::SaveOutcome>> reply) const {
  send_job(*inner_, job::WorkspaceSave{std::move(workspace_id), std::move(document), base_revision, std::move(reply)});
}

// The answer pairs the number of terminals with whether the host did the removal itself.
void HostCalls::remove_canvas(std::optional<std::string> host_id, std::string workspace_id, std::string canvas,
                              Reply<Outcome<std::pair<std::uint32_t, bool>>> reply) const {
  send_job(*inner_,
           job::RemoveCanvas{std::move(host_id), std::move(workspace_id), std::move(canvas), std::move(reply)});
}

// A worker in serve is connected already and skips this job.
void HostService::retry_now() const { send_job(*inner_, job::Retry{}); }

// Ends the running serve call, which leaves the jobs queued behind it unserved.
void HostService::release() const { send_job(*inner_, job::Release{}); }

}  // namespace korvale_desktop::machines::terminal_hub
