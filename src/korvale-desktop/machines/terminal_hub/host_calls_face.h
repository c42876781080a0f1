#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host_wire/attention.h"
#include "host_wire/bridge.h"
#include "host_wire/requests_fwd.h"
#include "korvale-desktop/machines/terminal_hub/connection_face.h"
#include "korvale-desktop/machines/terminal_hub/hub_types.h"
#include "korvale-desktop/machines/terminal_hub/job_fwd.h"
#include "korvale-desktop/machines/terminal_hub/request_error.h"

// The requests a caller makes of the host through the hub: files, the
// journal, workspaces, the relay, the login path, bridge topologies and
// what runs. Each answers on its own; none waits on the UI thread unless
// it says it blocks. A caller that only asks the host things takes this
// face.
//
//   auto loaded = calls.workspace_load(id).wait();   // off the UI thread
//   if (loaded && *loaded) open(**loaded);
namespace host_wire {
struct JsonValue;
}
namespace host_wire::directory {
struct Listed;
}
namespace host_wire::workspace {
struct SaveOutcome;
}

namespace korvale_desktop::machines::terminal_hub {

class HostCalls : public virtual HubConnection {
 public:
  void bridge_sync(host_wire::bridge::Topology topology) const;
  // Forgets the topologies recorded for a canvas that is removed.
  void forget_topologies(std::string_view workspace, std::string_view canvas) const;
  sys::OneShot<Outcome<std::optional<std::string>>> login_path() const;
  sys::OneShot<Outcome<std::optional<host_wire::files::Reply>>> files(host_wire::files::Request request) const;
  sys::OneShot<Outcome<std::vector<host_wire::attention::JournalEntry>>> journal(std::uint64_t since_ms) const;
  sys::OneShot<RequestOutcome<host_wire::workspace::Loaded>> workspace_load(std::string workspace_id) const;
  sys::OneShot<Outcome<RelayReply>> relay(RelayCall call) const;
  // The sub-folders of a folder of the host (none: where browsing starts
  // there), after going into its sub-folder `enter` when given.
  void browse(std::optional<std::string> path, std::optional<std::string> enter,
              Reply<Outcome<host_wire::directory::Listed>> reply) const;
  // Stores the workspace's document on the host, over `base_revision` only
  // when given.
  void workspace_save(std::string workspace_id, host_wire::JsonValue document,
                      std::optional<std::uint64_t> base_revision,
                      Reply<RequestOutcome<host_wire::workspace::SaveOutcome>> reply) const;
  // Closes the canvas's terminals in every layer and forgets what the hub
  // kept of them; answers how many were closed, and whether the host
  // removed the canvas itself.
  void remove_canvas(std::optional<std::string> host_id, std::string workspace_id, std::string canvas,
                     Reply<Outcome<std::pair<std::uint32_t, bool>>> reply) const;
  // Whether a terminal of the layer still runs; true also when the host
  // gives no answer within 3 s. Blocks.
  bool any_running(std::string_view layer_prefix) const;
  // The terminals of the layer that run now; none when the host gives no
  // answer within 3 s. Blocks.
  std::optional<std::vector<RunningTerminal>> running_in(std::string_view layer_prefix) const;
  // For each terminal, whether a job its shell started holds it (see
  // job::ForegroundJobs); the window is woken when the answer is there.
  sys::OneShot<std::map<std::string, bool>> foreground_jobs(std::vector<std::string> keys) const;

 protected:
  explicit HostCalls(std::shared_ptr<Inner> inner) : HubConnection(std::move(inner)) {}
};

}  // namespace korvale_desktop::machines::terminal_hub
