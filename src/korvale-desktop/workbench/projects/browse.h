// The folder browse of a remote project: the machine's hub, the last
// listing its host gave and how the last request went. The workbench holds
// at most one, and the folder browser sheet shows while it does.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app_core/registry/remote_address.h"
#include "host_wire/directory.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "korvale-desktop/machines/terminal_hub/host_service_face.h"
#include "platform/gui/app.h"

namespace korvale_desktop::workbench {

// How long a listing may take before the host counts as not connected.
inline constexpr std::chrono::seconds kBrowseWait{120};

struct Browse {
  // The machine as the user named it; its path is replaced when finishing.
  app_core::registry_ops::RemoteSpec remote;
  // The last listing; kept when a later request fails.
  std::optional<host_wire::directory::Listed> listing;
  // Why the last request failed; cleared when one starts.
  std::optional<std::string> error;
  gui::FocusHandle focus;
  // The machine's link, and its host that lists the folders.
  machines::terminal_hub::HostService hub;
  machines::terminal_hub::HostCalls calls;
  // A request is under way: further ones are dropped, not queued.
  bool loading = false;
  // Which browse this is: a late answer to a closed one never lands in the
  // next, which may be of another machine.
  std::uint64_t serial = 0;
};

}  // namespace korvale_desktop::workbench
