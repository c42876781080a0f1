#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host_wire/attention.h"
#include "host_wire/bridge.h"
#include "host_wire/canvas.h"
#include "host_wire/directory.h"
#include "host_wire/files.h"
#include "host_wire/json_value.h"
#include "host_wire/relay.h"
#include "host_wire/workspace.h"
#include "korvale-desktop/machines/terminal_hub/hub_types.h"
#include "korvale-desktop/machines/terminal_hub/job_fwd.h"
#include "korvale-desktop/machines/terminal_hub/new_terminal.h"
#include "korvale-desktop/machines/terminal_hub/relay_call.h"
#include "korvale-desktop/machines/terminal_hub/request_error.h"
#include "platform/sys/channel.h"

// The requests of the desktop to one host, as jobs for the hub's worker.
// Every job is served on the worker's thread, one at a time, in the order
// sent. A job that expects an answer carries its own reply sender and is
// answered exactly once; a job dropped unserved drops its sender, which
// the requester sees as no answer.
//
// Only the hub's own code sends them (send_job, hub_inner.h); its faces
// hand each caller one typed call per job instead.
//
//   sys::OneShot<Outcome<std::optional<std::string>>> answer;
//   send_job(*inner_, job::LoginPath{answer.sender()});
//   if (auto path = answer.wait_for(3s)) ...   // nothing: dropped or late
namespace korvale_desktop::machines::terminal_hub {

namespace hw = host_wire;

namespace job {
// Control.
struct Restart {
  bool force = false;
};
struct Lost {};
struct Retry {};
struct EndService {
  std::uint32_t pid = 0;
};
struct TakeOver {};
// No canvas of this desktop uses the machine any more: its service ends if
// nothing there needs it (no terminal runs, no other desktop uses it), and
// the link ends either way; the worker then ends.
struct Release {};
// Terminals.
struct Create {
  TermSpec details;
};
struct Replace {
  TermSpec details;
};
struct Resize {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  std::string key;
};
struct Close {
  std::string key;
};
struct Stop {
  std::string key;
  Reply<std::monostate> done;
  // Stops the key's terminal only while it is this one: an offer to stop
  // what was seen never ends a terminal started after it under that key.
  std::optional<std::uint64_t> only = std::nullopt;
};
// Host requests.
struct BridgeSync {
  hw::bridge::Topology topology;
};
struct AnyRunning {
  std::string prefix;
  // The running terminals whose peer id starts with it.
  Reply<std::vector<RunningTerminal>> reply;
};
// For each terminal, whether a job its shell started holds it, so that
// ending the terminal would stop that job; a running terminal the host
// cannot tell about counts as holding one. The window is woken after the
// reply.
struct ForegroundJobs {
  std::vector<std::string> keys;
  Reply<std::map<std::string, bool>> reply;
};
struct IntentAnswer {
  hw::canvas::IntentOutcome outcome;
  std::string id;
};
struct WorkspaceLoad {
  std::string workspace_id;
  Reply<RequestOutcome<hw::workspace::Loaded>> reply;
};
struct Relay {
  RelayCall call;
  Reply<Outcome<RelayReply>> reply;
};
struct Journal {
  std::uint64_t since_ms = 0;
  Reply<Outcome<std::vector<hw::attention::JournalEntry>>> reply;
};
struct Programs {
  std::vector<std::string> names;
  Reply<Outcome<std::vector<std::string>>> reply;
};
struct LoginPath {
  Reply<Outcome<std::optional<std::string>>> reply;
};
struct Browse {
  std::optional<std::string> path;
  std::optional<std::string> enter;
  Reply<Outcome<hw::directory::Listed>> reply;
};
struct WorkspaceSave {
  std::string workspace_id;
  hw::JsonValue document;
  std::optional<std::uint64_t> base_revision;
  Reply<RequestOutcome<hw::workspace::SaveOutcome>> reply;
};
struct Files {
  hw::files::Request request;
  Reply<Outcome<std::optional<hw::files::Reply>>> reply;
};
struct AuditMirror {
  std::string host;
};
struct RemoveCanvas {
  std::optional<std::string> host_id;
  std::string workspace_id;
  std::string canvas;
  // The terminals closed, and whether the host removed the canvas itself.
  Reply<Outcome<std::pair<std::uint32_t, bool>>> reply;
};
}  // namespace job

struct Job
    : std::variant<job::Restart, job::Lost, job::Retry, job::EndService, job::TakeOver, job::Release, job::Create,
                   job::Replace, job::Resize, job::Close, job::Stop, job::BridgeSync, job::AnyRunning,
                   job::ForegroundJobs, job::IntentAnswer, job::WorkspaceLoad, job::Relay, job::Journal, job::Programs,
                   job::LoginPath, job::Browse, job::WorkspaceSave, job::Files, job::AuditMirror, job::RemoveCanvas> {
  using variant::variant;
};

// The worker's end: closes the channel when the worker lets go of it, so
// that every later job (and its reply sender) is dropped at once.
class JobReceiver {
 public:
  explicit JobReceiver(JobChannel channel) : channel_(std::move(channel)) {}
  JobReceiver(JobReceiver&&) noexcept = default;
  JobReceiver& operator=(JobReceiver&&) noexcept = default;
  JobReceiver(const JobReceiver&) = delete;
  JobReceiver& operator=(const JobReceiver&) = delete;
  ~JobReceiver() {
    if (channel_) channel_->close();
  }

  // Nothing once the channel is closed and drained.
  std::optional<Job> recv() { return channel_->recv(); }
  template <typename Rep, typename Period>
  std::optional<Job> recv_for(std::chrono::duration<Rep, Period> limit, sys::RecvStatus* status) {
    return channel_->recv_for(limit, status);
  }

 private:
  JobChannel channel_;
};

}  // namespace korvale_desktop::machines::terminal_hub
