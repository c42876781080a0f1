// The flush's note part: unsaved note edits are written at once, local
// ones synchronously, host ones with a short wait so that closing the
// canvas never hangs on a host that does not answer.
#include <vector>

#include "diag/logging.h"
#include "korvale-desktop/canvas/notes/notes.h"

namespace korvale_desktop::canvas {
namespace {

constexpr std::string_view kLog = "canvas";

namespace host_note = file_nodes::host_note;
namespace written = file_nodes::host_note::written;

}  // namespace

void Notes::flush_notes() {
  std::vector<NodeId> unsaved;
  for (const auto& [id, note] : views_.note_edits) {
    if (note.edit.dirty && !note.edit.saving) unsaved.push_back(id);
  }
  for (const NodeId id : unsaved) {
    if (document().is_remote()) {
      save_note_on_host_now(id);
    } else {
      save_note(id);
    }
  }
}

void Notes::save_note_on_host_now(NodeId id, std::chrono::milliseconds limit) {
  auto it = views_.note_edits.find(id);
  if (it == views_.note_edits.end()) return;
  const std::string text = it->second.edit.area.text;
  const std::string content = it->second.edit.content();
  auto answer = deps_.hub.files(host_note::write_request(host_note(id), content, it->second.edit.revision));
  // The write goes out with the hub's job; its answer is awaited at most
  // `limit`, and without one the write still reaches the host.
  std::optional<host_note::Written> got = host_note::write_answer(answer, limit);
  if (const auto* failed = std::get_if<written::Failed>(&*got); failed && failed->text == host_note::kNoAnswer) {
    diag::warn(kLog, "note edits still on their way to the host", {{"node", id.value}});
    return;
  }
  it = views_.note_edits.find(id);
  if (it == views_.note_edits.end()) return;
  auto& edit = it->second.edit;
  if (const auto* done = std::get_if<written::Written>(&*got)) {
    edit.saved(text, done->revision);
    views_.note_texts[id] = text;
    views_.host_notes[id] = files::TextFile{content, done->revision};
    note_book_.reads.erase(id);
  } else if (std::holds_alternative<written::Changed>(*got)) {
    edit.stale = true;
    diag::warn(kLog, "note changed on the host: edits not saved", {{"node", id.value}});
  } else {
    diag::warn(kLog, "note edits not saved",
               {{"node", id.value}, {"error", std::get<written::Failed>(*got).text}});
  }
}

}  // namespace korvale_desktop::canvas
