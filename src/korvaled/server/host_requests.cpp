#include "korvaled/server/host_requests.h"

#include <algorithm>
#include <memory>

#include "korvaled/services/audit_read.h"
#include "korvaled/services/canvas_removal.h"
#include "korvaled/services/directories.h"
#include "korvaled/services/programs.h"
#include "korvaled/services/project_files.h"

namespace korvaled::server {

namespace {

namespace hw = host_wire;
namespace body = host_wire::body;

bool is_note(const hw::files::Request& request) {
  return std::holds_alternative<hw::files::request::ReadNote>(request) ||
         std::holds_alternative<hw::files::request::WriteNote>(request);
}

}  // namespace

Handled serve_files(Connection& c, const hw::HostFrame& frame, const body::Files& request) {
  const Daemon& daemon = *c.daemon;
  if (is_note(request.payload)) {
    return on_worker(
        c, frame, "korvaled-files",
        [bridges = daemon.bridges.topology, request = request.payload, conn = c.number]() -> hw::FrameBody {
          std::optional<hw::files::Reply> reply;
          if (bridges) reply = bridges->note_request(request, conn);
          if (!reply) reply = hw::files::reply::Refused{"this host keeps no canvas notes"};
          return body::FilesReplied{std::move(*reply)};
        });
  }
  return on_worker(c, frame, "korvaled-files",
                   [request = request.payload, roots_variable = daemon.config.runnable_roots,
                    home = daemon.config.home]() mutable -> hw::FrameBody {
                     std::optional<std::string> home_text;
                     if (home) home_text = home->string();
                     // The roots are looked at anew for every request.
                     const auto roots = services::directories::runnable_roots(roots_variable, home_text);
                     return body::FilesReplied{services::project_files::handle(std::move(request), roots, home_text)};
                   });
}

Handled serve_audit_read(Connection& c, const hw::HostFrame& frame, const body::AuditRead& request) {
  return on_worker(c, frame, "korvaled-files",
                   [log = c.daemon->audit_log, after = request.after,
                    limit = std::min(request.max, services::audit_read::kMaxLines)]() -> hw::FrameBody {
                     auto records = services::audit_read::read(log, after, limit);
                     return body::AuditRecords{std::move(records.lines), records.last};
                   });
}

Handled serve_find_programs(Connection& c, const hw::HostFrame& frame, const body::FindPrograms& request) {
  return on_worker(
      c, frame, "korvaled-programs",
      [registry = c.daemon->registry, own_path = c.daemon->config.path, names = request.programs]() -> hw::FrameBody {
        auto search_path = registry->login_env().fresh_path(kLoginPathAge);
        if (!search_path) search_path = own_path;
        return body::ProgramsFound{services::programs::found(names, search_path)};
      });
}

Handled serve_directory_list(Connection& c, const hw::HostFrame& frame, const body::DirectoryList& request) {
  const Daemon& daemon = *c.daemon;
  std::optional<std::string> home;
  if (daemon.config.home) home = daemon.config.home->string();
  const auto roots = services::directories::runnable_roots(daemon.config.runnable_roots, home);
  auto listed = services::directories::list(request.payload, roots);
  if (!listed) return read_on(refuse(c, frame, "", listed.error()));
  return read_on(c.answer(frame.request_id, body::DirectoryListed{std::move(*listed)}));
}

Handled serve_checkout_watch(Connection& c, const hw::HostFrame& frame, const body::CheckoutWatch& request) {
  const Daemon& daemon = *c.daemon;
  std::optional<std::string> home;
  if (daemon.config.home) home = daemon.config.home->string();
  const auto roots = services::directories::runnable_roots(daemon.config.runnable_roots, home);
  auto folder = services::project_files::project_folder(request.root, roots, home);
  if (!folder) return read_on(refuse(c, frame, "", folder.error()));
  if (auto watched = c.checkouts.watch(request.root, *folder); !watched) {
    return read_on(refuse(c, frame, "", watched.error()));
  }
  return read_on(c.answer(frame.request_id, hw::ok_response()));
}

Handled serve_canvas_remove(Connection& c, const hw::HostFrame& frame, const body::CanvasRemove& request) {
  // A document that is no workspace id is refused before anything closes.
  if (auto invalid = request.invalid()) {
    return read_on(c.answer(frame.request_id, hw::error_response(invalid->code, invalid->message)));
  }
  auto removed = remove_canvas(*c.daemon, request.workspace, request.canvas, request.document);
  if (!removed) return read_on(refuse(c, frame, "canvas: ", removed.error()));
  return read_on(c.answer(frame.request_id, body::CanvasRemoved{*removed}));
}

ports::PortResult<std::uint32_t> remove_canvas(Daemon& daemon, const std::string& workspace, const std::string& canvas,
                                               const std::optional<std::string>& document) {
  services::canvas_removal::Parts parts;
  parts.terminals = [registry = daemon.registry] { return registry->list(); };
  parts.close = [registry = daemon.registry](std::uint64_t id) -> ports::PortResult<void> {
    if (auto closed = registry->close(id); !closed) return std::unexpected(ports::internal(closed.error().text()));
    return {};
  };
  if (auto terminals = daemon.bridges.terminals) {
    parts.forget_terminal = [terminals](const std::string& peer) { terminals->forget_terminal(peer); };
  }
  if (auto topology = daemon.bridges.topology) {
    parts.forget_canvas = [topology](const std::string& w, const std::string& c) { topology->forget_canvas(w, c); };
  }
  if (auto copies = daemon.workspaces) {
    parts.remove_copy = [copies](const std::string& id) { return copies->remove(id); };
  }
  return services::canvas_removal::remove_canvas(parts, workspace, canvas, document);
}

}  // namespace korvaled::server
