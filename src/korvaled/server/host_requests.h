#pragma once

#include <expected>
#include <string>

#include "host_wire/body.h"
#include "korvaled/server/connection.h"
#include "korvaled/server/handler.h"

// The requests of the host's own services: project files and notes, the
// host audit log and program lookup (each on a one-shot worker thread that
// answers later), directory browsing and canvas removal (on the
// connection's thread).
namespace korvaled::server {

// Each answers one kind of request; the dispatch table points at them.
Handled serve_files(Connection& c, const host_wire::HostFrame& frame, const host_wire::body::Files& request);
Handled serve_audit_read(Connection& c, const host_wire::HostFrame& frame, const host_wire::body::AuditRead& request);
Handled serve_find_programs(Connection& c, const host_wire::HostFrame& frame,
                            const host_wire::body::FindPrograms& request);
Handled serve_directory_list(Connection& c, const host_wire::HostFrame& frame,
                             const host_wire::body::DirectoryList& request);
Handled serve_canvas_remove(Connection& c, const host_wire::HostFrame& frame,
                            const host_wire::body::CanvasRemove& request);
// On the connection's thread, which alone touches its watches.
Handled serve_checkout_watch(Connection& c, const host_wire::HostFrame& frame,
                             const host_wire::body::CheckoutWatch& request);

// Clears up after a removed canvas: the count of its terminals that were
// running, or why its host-kept copy did not go.
ports::PortResult<std::uint32_t> remove_canvas(Daemon& daemon, const std::string& workspace, const std::string& canvas,
                                               const std::optional<std::string>& document);

}  // namespace korvaled::server
