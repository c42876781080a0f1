// The host's side of a sync pass: loading and saving the host's copy
// through the canvas's hub, each waiting at most 30 s on the thread that
// runs the pass (never the UI thread), and the pass's own thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_core/remote_sync/remote_sync.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "platform/sys/channel.h"

namespace korvale_desktop::canvas {

inline constexpr std::chrono::seconds kHostCopyLimit{30};
inline constexpr std::string_view kNotConnected = "the host is not connected";

// Whether this desktop drives the hub's host: connected and attached
// writable (another desktop that took over makes it read-only).
bool attached_writable(const machines::terminal_hub::HostCalls& hub);

// The host's answer taken by its kind: a host without canvas documents
// (NoDocuments), a refusal of the host's access rules (ReadOnly), no answer
// in time or a request the hub dropped ("the host is not connected",
// NotConnected); anything else is Other, in the words the hub gave.
app_core::remote_sync::Load host_load(machines::terminal_hub::HostCalls hub, std::string workspace_id);
app_core::remote_sync::Push host_push(machines::terminal_hub::HostCalls hub, std::string workspace_id);

// Runs a pass on a thread of the hub it talks to (which ends with the
// hub); its result comes through the answer. None when no thread could be
// started.
std::optional<sys::OneShot<app_core::remote_sync::Result>> start_host_job(
    const machines::terminal_hub::HostCalls& hub, std::string thread_name,
    std::function<app_core::remote_sync::Result()> pass);

// Where a copy given up in a conflict is kept: beside the canvas's document
// file, "{name}.{which}-r{host revision}.json" ("this-copy" when the host's
// copy replaced it, "host-copy" when "Keep mine" replaced that).
std::filesystem::path set_aside_path(const std::filesystem::path& document, std::string_view which,
                                     std::uint64_t revision);

}  // namespace korvale_desktop::canvas
