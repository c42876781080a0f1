#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/machines/terminal_hub/connection_face.h"
#include "korvale-desktop/machines/terminal_hub/hub_types.h"
#include "korvale-desktop/machines/terminal_hub/remote_target.h"

// The host's service and this desktop's link to it: which service answers,
// its restart and the probe that finds it, how far a remote link got,
// taking a machine over, and the notices the hub has for the user. A caller
// that only shows or restarts the service, or follows a link, takes this
// face.
//
//   if (auto pid = service.service_pid()) row(fmt::format("pid {}", *pid));
//   else if (auto link = service.remote_link()) row(link->host);
namespace korvale_desktop::machines::terminal_hub {

class HostService : public virtual HubConnection {
 public:
  // The user takes the host over from the desktop driving it.
  void take_over() const;
  // Cuts short the wait before the next connection attempt.
  void retry_now() const;
  // No canvas of this desktop uses the machine any more: its service ends
  // if nothing there needs it (no terminal runs, no other desktop uses it),
  // and the link ends either way; the worker then ends.
  void release() const;
  // The connected service's pid; none unless connected.
  std::optional<std::uint32_t> service_pid() const;
  std::optional<std::string> service_build() const;
  // The machine a remote hub serves; none for this computer's hub.
  std::optional<RemoteTarget> remote_target() const;
  // A remote hub's progress while it is not connected (see RemoteLink).
  std::optional<RemoteLink> remote_link() const;
  // The target as installed and started there: its server is the path the
  // remote side runs. None until the first attempt got past installing.
  std::optional<RemoteTarget> provisioned_target() const;
  std::optional<std::uint32_t> restart_offer() const;
  ServiceProbe local_service() const;
  std::optional<RetryWait> retry() const;

  // The user restarts the service (`force`: also while terminals run), or
  // ends one that does not answer; until the hub is connected again the
  // reconnect banner says "Restarting the terminal service…".
  void restart_service(bool force) const;
  void end_service(std::uint32_t pid) const;
  bool restarting() const;

  // ---- what the hub tells the user of the service and the input sent it
  std::vector<std::string> take_notices() const;
  // Notices told earlier that no longer hold: a canvas showing one takes it
  // down.
  std::vector<std::string> take_withdrawn() const;
  // The notice about input that did not reach a terminal, while it stands;
  // none once later input got through (a canvas then takes it down).
  std::optional<std::string> input_notice() const;

  // ---- the service probe (blocks: never on the UI thread)
  ProbeResult probe_service() const;
  void keep_probe(std::uint32_t pid) const;
  // The kept pid when it is less than 60 s old; empties the store.
  std::optional<std::uint32_t> take_kept_probe() const;

 protected:
  explicit HostService(std::shared_ptr<Inner> inner) : HubConnection(std::move(inner)) {}
};

}  // namespace korvale_desktop::machines::terminal_hub
