// "Save note as file…": the note's text of the moment the dialog returns,
// written atomically to the chosen path on this computer; the path is
// offered again the next time.
#include <fmt/format.h>

#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/notes/rules/note_rules.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas {
namespace {

// Asks for a path through the prompt it is given and writes the note's current text there in the
// background. The note is checked before the prompt and again when it returns, since the canvas
// can change in between. The chosen path is kept in note_book_ only after a successful write, and
// the next prompt starts from it.
bool is_folder(const std::filesystem::path& path) {
  // With an error code a path that cannot be examined counts as no folder instead of throwing.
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

void Notes::save_note_as(NodeId id, const NewPathPrompt& prompt) {
  const auto* node = document().find_node(id);
  if (!node || node->kind != model::NodeKind::MarkdownNote || !prompt) return;
  const std::string title = node->title;
  // Also serves as the flag for a remote canvas: empty means the canvas is local.
  const std::optional<std::string> host = document().is_remote() ? std::optional(deps_.host_name()) : std::nullopt;
  // Only asks whether there is a text, before the user is troubled with a dialog; the text to
  // write is fetched after it.
  if (!note_text_now(id)) {
    show_notice(fmt::format("{} is still on its way from {}; try again in a moment", title, host.value_or("its host")));
    return;
  }
  std::filesystem::path folder;
  if (!host && is_folder(document().workspace.project_root)) {
    folder = document().workspace.project_root;
  } else {
    folder = home_folder(deps_.home);
  }
  std::string suggested;
  const auto& saved = note_book_.save_paths;
  // The last path is used only while its folder still exists. After a save to notes/plan.md the
  // prompt opens in notes with plan.md suggested; with that folder gone, the name comes from the
  // title again.
  if (auto last = saved.find(id);
      last != saved.end() && last->second.has_filename() && is_folder(last->second.parent_path())) {
    folder = last->second.parent_path();
    suggested = text::lossy_utf8(last->second.filename().string());
  } else {
    suggested = file_nodes::note_file_name(title);
  }
  prompt(folder, suggested, [this, alive = std::weak_ptr(alive_), id, title,
                             host](std::optional<std::filesystem::path> chosen) {
    // The weak pointer is tested before any member is touched, as the dialog can outlive the
    // canvas.
    if (!chosen || !alive.lock()) return;  // cancelled, or the canvas is closed
    if (!document().find_node(id)) {
      show_notice(fmt::format("{} is gone from the canvas, so nothing was saved", title));
      return;
    }
    auto text = note_text_now(id);
    if (!text) {
      show_notice(fmt::format("{} is being read again from its host; nothing was saved", title));
      return;
    }
    // The bytes are fixed here, so edits made during the write do not reach the file. The notice
    // and the remembered path are left to the returned function.
    deps_.in_background([this, id, title, host, path = std::move(*chosen),
                         bytes = std::move(*text)]() -> std::function<void()> {
      auto done = sys::write_atomic(path, bytes);
      std::optional<std::string> error;
      if (!done) error = done.error().message();
      return [this, id, title, host, path, error]() {
        const std::string where = text::lossy_utf8(path.string());
        if (error) {
          show_notice(fmt::format("{} was not saved to {}: {}", title, where, *error));
          return;
        }
        note_book_.save_paths[id] = path;
        show_notice(host ? fmt::format("Saved {} on this computer, not on {}: {}", title, *host, where)
                              : fmt::format("Saved {} to {}", title, where));
      };
    });
  });
}

}  // namespace korvale_desktop::canvas
