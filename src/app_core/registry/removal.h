// The pure parts of removing a canvas or a whole project from the sidebar:
// the question the removal dialog asks, which note folders belong to a
// canvas, the name a host keeps a remote canvas's copy under, the notice
// when a host did not confirm that a canvas's terminals ended, and which
// canvas to show once the shown one is gone, or at start.
//
//   auto asked = registry_ops::removal_question(registry, row, blocked);
//   // the dialog shows asked.title and asked.body; asked.blocked: dismiss only
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app_core/registry/sidebar_rows.h"
#include "model/registry.h"

namespace app_core::registry_ops {

// A pending removal of one sidebar row.
struct Removal {
  std::string title;
  std::string body;
  RenameTarget target;
  // The canvases have layers with worktrees of their own: the question can
  // only be dismissed.
  bool blocked = false;
  friend bool operator==(const Removal&, const Removal&) = default;
};

// The question for the row. `blocked` holds one entry per canvas whose
// layers keep it ("Main (fix-login)"); with any, the question only asks to
// archive them first.
Removal removal_question(const model::registry::WorkspaceGroupDocument& registry, const RenameTarget& row,
                         std::span<const std::string> blocked);

// Whether an entry of a workspace's "notes" folder holds notes of the
// canvas: its own folder, or one of its layers' ("{canvas}@{layer}").
bool canvas_note_entry(std::string_view entry, std::string_view storage_canvas_id);

// The name a host keeps a remote canvas's copy under: the canvas key with
// every character but ASCII letters, digits and "-" made "_".
std::string host_side_name(std::string_view canvas_key);

// Why a host did not confirm that a removed canvas's terminals ended, or
// nothing when it did. `answer`: none when the host never answered (not
// connected, gone, too slow); its error text; or whether it removed the
// canvas itself. A host that cannot remove canvases had only the terminals
// its desktop knew of closed: its bridge, and terminals the desktop did not
// list, may still run, so that is no confirmation either. `reached`: the
// canvas ever reached its host; one that never did ran nothing there, so
// there is nothing to confirm, whatever the answer.
std::optional<std::string> removal_unconfirmed(const std::optional<std::expected<bool, std::string>>& answer,
                                               bool reached);

// "{name} is removed, but its terminals[ on {host}] may still run: {why}".
std::string terminals_may_run(std::string_view name, const std::optional<std::string>& remote_host,
                              std::string_view why);

// The canvas to show after the shown one was removed: the first workspace,
// ordered stably by (is not `preferred`, order), that has a canvas, and its
// remembered last canvas or else its first one. None when no workspace has
// a canvas left.
std::optional<RenameTarget> canvas_after_removal(const model::registry::WorkspaceGroupDocument& registry,
                                                 std::optional<std::string_view> preferred);

// The canvas to show at start: the one shown last, when its workspace
// still has a canvas, otherwise as above with no workspace preferred.
std::optional<RenameTarget> canvas_at_start(const model::registry::WorkspaceGroupDocument& registry);

}  // namespace app_core::registry_ops
