/*
 * Composes the texts for removing a canvas or a whole project and picks the canvas to show next.
 * The registry is only read here, so nothing is deleted and no terminal is stopped.
 * removal_question resolves its row through row_canvases and builds the title and body from what
 * that returns. A reason from removal_unconfirmed has the form terminals_may_run takes as `why`.
 * canvas_at_start is canvas_after_removal with the remembered workspace preferred.
 */
#include "app_core/registry/removal.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app_core/registry/registry_ops.h"

namespace app_core::registry_ops {

namespace {

// Where the canvases live, as the question names it.
std::string folder_text(const std::vector<VirtualCanvas>& canvases) {
  // A row that has gone yields no canvases; leaving here keeps front() from being called on an
  // empty vector, and the sentence gets an empty folder.
  if (canvases.empty()) return {};
  const VirtualCanvas& first = canvases.front();
  if (!first.remote_host) return first.project_root;
  return fmt::format("{} on {}", first.project_root, *first.remote_host);
}

}  // namespace

Removal removal_question(const WorkspaceGroupDocument& registry, const RenameTarget& row,
                         std::span<const std::string> blocked) {
  Removal asked{.target = row};
  // Decided before the registry is read, so a blocked question names only the entries of
  // `blocked`. The target is already set and stays in the result.
  if (!blocked.empty()) {
    asked.title = "Archive its layers first";
    asked.body = fmt::format(
        "{} has layers with worktrees of their own. Archive them with the layer chip at the top of the canvas first, "
        "so no work in them is lost.",
        fmt::join(blocked, "; "));
    asked.blocked = true;
    return asked;
  }
  const std::vector<VirtualCanvas> canvases = row_canvases(registry, row);
  const std::string folder = folder_text(canvases);
  if (row.is_workspace()) {
    const auto& all = registry.virtual_workspaces;
    const auto ws = std::find_if(all.begin(), all.end(), [&](const auto& w) { return w.id == row.workspace; });
    const std::string name = ws == all.end() ? std::string() : ws->name;
    // One canvas is "it", several are "they", all through the sentence.
    const bool one = canvases.size() == 1;
    // The lead ends where the body's " nodes, notes and layout" begins: three canvases give "Its 3
    // canvases go, with their nodes, ...". Zero takes the plural wording too.
    const std::string lead =
        one ? std::string("Its canvas goes, with its") : fmt::format("Its {} canvases go, with their", canvases.size());
    asked.title = fmt::format("Remove \"{}\" from Korvale?", name);
    asked.body = fmt::format(
        "{} nodes, notes and layout, and the agents and terminals on {} stop. The project folder, {}, stays as it is.",
        lead, one ? "it" : "them", folder);
    return asked;
  }
  asked.title = fmt::format("Remove the canvas \"{}\"?", canvases.empty() ? std::string() : canvases.front().name);
  asked.body = fmt::format(
      "Its nodes, notes and layout are deleted, and the agents and terminals on it stop. The project folder, {}, "
      "stays as it is.",
      folder);
  return asked;
}

bool canvas_note_entry(std::string_view entry, std::string_view storage_canvas_id) {
  if (!entry.starts_with(storage_canvas_id)) return false;
  // The prefix check makes the entry at least as long as the id, so substr cannot throw. With the
  // id "canvas-1", "canvas-10" leaves "0" and is refused, while "canvas-1@layer-2" leaves
  // "@layer-2" and is accepted.
  const std::string_view rest = entry.substr(storage_canvas_id.size());
  return rest.empty() || rest.front() == '@';
}

std::string host_side_name(std::string_view canvas_key) {
  std::string out(canvas_key);
  for (char& c : out) {
    // Works byte by byte, so the result is as long as the key, and a UTF-8 character of two bytes
    // becomes two underscores.
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!kept) c = '_';
  }
  return out;
}

std::optional<std::string> removal_unconfirmed(const std::optional<std::expected<bool, std::string>>& answer,
                                               bool reached) {
  if (!reached) return std::nullopt;
  // The order matters from here on: the optional must hold something before the expected is looked
  // at, and that must hold a value before the bool is read.
  if (!answer) return std::string("the terminal service did not answer");
  if (!*answer) return answer->error();
  if (!**answer) return std::string("this terminal service cannot remove canvases; update it to end them all");
  return std::nullopt;
}

std::string terminals_may_run(std::string_view name, const std::optional<std::string>& remote_host,
                              std::string_view why) {
  const std::string where = remote_host ? fmt::format(" on {}", *remote_host) : std::string();
  return fmt::format("{} is removed, but its terminals{} may still run: {}", name, where, why);
}

std::optional<RenameTarget> canvas_after_removal(const WorkspaceGroupDocument& registry,
                                                 std::optional<std::string_view> preferred) {
  std::vector<const VirtualWorkspace*> order;
  for (const auto& w : registry.virtual_workspaces) order.push_back(&w);
  std::stable_sort(order.begin(), order.end(), [&](const VirtualWorkspace* a, const VirtualWorkspace* b) {
    // Without a preference both sides count as other, and `order` alone decides.
    const bool a_other = !preferred || a->id != *preferred;
    const bool b_other = !preferred || b->id != *preferred;
    // The preferred workspace sorts ahead whatever its order: one with order 9 still comes before
    // one with order 1.
    if (a_other != b_other) return !a_other;
    return a->order < b->order;
  });
  for (const VirtualWorkspace* w : order) {
    if (w->last_canvas_id) return RenameTarget{w->id, *w->last_canvas_id};
    if (!w->canvases.empty()) return RenameTarget{w->id, w->canvases.front().id};
  }
  return std::nullopt;
}

std::optional<RenameTarget> canvas_at_start(const WorkspaceGroupDocument& registry) {
  std::optional<std::string_view> last;
  // An id that no workspace has matches nothing in the sort, so the result is the same as with no
  // preference.
  if (registry.last_workspace_id) last = *registry.last_workspace_id;
  return canvas_after_removal(registry, last);
}

}  // namespace app_core::registry_ops
