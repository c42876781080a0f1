// "Save note as file…": the note's text of the moment the dialog returns,
// written atomically to the chosen path on this computer; the path is
// offered again the next time.
#include <fmt/format.h>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/note_rules.h"
#include "korvale-desktop/canvas/view_state.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas {
namespace {

// The error_code overload keeps this from throwing: a path that cannot be examined counts as no
// folder, like an empty one.
bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

// "Documents" in the home folder, else the home folder; nothing without one.
std::filesystem::path home_folder(const std::optional<std::string>& home) {
  if (!home || !is_folder(*home)) return {};
  const std::filesystem::path documents = std::filesystem::path(*home) / "Documents";
  return is_folder(documents) ? documents : std::filesystem::path(*home);
}

}  // namespace

void CanvasView::save_note_as(NodeId id, const NewPathPrompt& prompt) {
  const auto* node = document().find_node(id);
  if (!node || node->kind != model::NodeKind::MarkdownNote || !prompt) return;
  // Title and host name are copied because the node pointer may not outlive the dialog; the
  // callbacks below use only these copies and the id.
  const std::string title = node->title;
  const std::optional<std::string> host = document().is_remote() ? std::optional(host_name()) : std::nullopt;
  // Asked before the dialog opens, so nobody picks a path for text that is not here yet. The text
  // itself is taken again once the dialog returns.
  if (!note_text_now(id)) {
    show_notice(fmt::format("{} is still on its way from {}; try again in a moment", title, host.value_or("its host")));
    return;
  }
  std::filesystem::path folder;
  // Only a local canvas offers its project folder; a remote one starts from this computer's home
  // folder.
  if (!host && is_folder(document().workspace.project_root)) {
    folder = document().workspace.project_root;
  } else {
    folder = home_folder(deps_.launch.environment.home);
  }
  std::string suggested;
  const auto& saved = impl_->note_book.save_paths;
  // The last saved path wins over both defaults while its folder still exists: /a/b/plan.md offers
  // /a/b and plan.md, but once /a/b is gone the defaults stand.
  if (auto last = saved.find(id);
      last != saved.end() && last->second.has_filename() && is_folder(last->second.parent_path())) {
    folder = last->second.parent_path();
    suggested = text::lossy_utf8(last->second.filename().string());
  } else {
    suggested = file_nodes::note_file_name(title);
  }
  // The weak pointer means an open dialog does not keep a closed canvas alive.
  prompt(folder, suggested, [weak = weak_from_this(), id, title, host](std::optional<std::filesystem::path> chosen) {
    auto view = weak.lock();
    if (!chosen || !view) return;  // cancelled, or the canvas is closed
    if (!view->document().find_node(id)) {
      view->show_notice(fmt::format("{} is gone from the canvas, so nothing was saved", title));
      return;
    }
    auto text = view->note_text_now(id);
    if (!text) {
      view->show_notice(fmt::format("{} is being read again from its host; nothing was saved", title));
      return;
    }
    // The job holds copies and no view, so the write touches no canvas state; the function it
    // returns is the part that gets the view.
    view->in_background([id, title, host, path = std::move(*chosen),
                         bytes = std::move(*text)]() -> std::function<void(CanvasView&)> {
      auto done = sys::write_atomic(path, bytes);
      std::optional<std::string> error;
      if (!done) error = done.error().message();
      return [id, title, host, path, error](CanvasView& view) {
        const std::string where = text::lossy_utf8(path.string());
        if (error) {
          view.show_notice(fmt::format("{} was not saved to {}: {}", title, where, *error));
          return;
        }
        // Remembered only after a successful write, so a failed save leaves the earlier suggestion
        // as it was.
        view.impl_->note_book.save_paths[id] = path;
        view.show_notice(host ? fmt::format("Saved {} on this computer, not on {}: {}", title, *host, where)
                              : fmt::format("Saved {} to {}", title, where));
      };
    });
  });
}

}  // namespace korvale_desktop::canvas
