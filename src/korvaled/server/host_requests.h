#pragma once

#include <expected>
#include <string>

#include "host_wire/body.h"
#include "korvaled/server/connection.h"

// The requests of the host's own services: project files and notes, the
// host audit log and program lookup (each on a one-shot worker thread that
// answers later), directory browsing and canvas removal (on the
// connection's thread).
namespace korvaled::server {

template <typename Body>
concept HostServiceRequest = std::is_same_v<Body, host_wire::body::Files> ||
    std::is_same_v<Body, host_wire::body::AuditRead> || std::is_same_v<Body, host_wire::body::FindPrograms> ||
    std::is_same_v<Body, host_wire::body::DirectoryList> || std::is_same_v<Body, host_wire::body::CanvasRemove>;

std::expected<Next, std::string> host_request(Connection& c, const host_wire::HostFrame& frame,
                                              const host_wire::body::Files& request);
std::expected<Next, std::string> host_request(Connection& c, const host_wire::HostFrame& frame,
                                              const host_wire::body::AuditRead& request);
std::expected<Next, std::string> host_request(Connection& c, const host_wire::HostFrame& frame,
                                              const host_wire::body::FindPrograms& request);
std::expected<Next, std::string> host_request(Connection& c, const host_wire::HostFrame& frame,
                                              const host_wire::body::DirectoryList& request);
std::expected<Next, std::string> host_request(Connection& c, const host_wire::HostFrame& frame,
                                              const host_wire::body::CanvasRemove& request);

// Clears up after a removed canvas: the count of its terminals that were
// running, or the error text.
std::expected<std::uint32_t, std::string> remove_canvas(Daemon& daemon, const std::string& workspace,
                                                        const std::string& canvas,
                                                        const std::optional<std::string>& document);

}  // namespace korvaled::server
