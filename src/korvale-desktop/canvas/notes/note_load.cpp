// Note texts coming in: the heartbeat's note step, the loads of local note
// files and host notes in the background, and showing a text (growing a
// note made for an agent to fit it).
#include <algorithm>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/notes/rules/note_local.h"
#include "korvale-desktop/canvas/notes/rules/note_rules.h"
#include "korvale-desktop/canvas/paint/note_view.h"
#include "ui_kit/text_area.h"

namespace korvale_desktop::canvas {
namespace {

constexpr std::string_view kLog = "canvas";

namespace host_note = file_nodes::host_note;

bool is_note(const model::StoredNode* node) { return node && node->kind == model::NodeKind::MarkdownNote; }

}  // namespace

void Notes::notes_changed(const std::vector<NodeId>& changed) {
  NoteBook& book = note_book_;
  const bool on_host = document().is_remote();
  // Each waits in changed_notes until its new text is shown. Read again,
  // and grown to fit when they were made for the agent that wrote them.
  std::vector<NodeId> again;
  for (const NodeId id : changed) {
    changed_.insert(id);
    if (!is_note(document().find_node(id))) continue;
    if (on_host) {
      book.grow.insert(id);
      again.push_back(id);
    } else {
      views_.note_texts.erase(id);
    }
  }
  if (on_host && !again.empty() && deps_.hub.state().connected()) read_host_notes(again);
  load_notes();
}

void Notes::notes_tick() {
  NoteBook& book = note_book_;
  const bool on_host = document().is_remote();
  std::vector<NodeId> again;
  if (on_host && deps_.hub.state().connected()) {
    // A new connection may have missed changes: every shown note is read
    // again.
    const std::uint64_t generation = deps_.hub.generation();
    if (book.seen_generation && *book.seen_generation != generation) {
      for (const auto& [id, text] : views_.note_texts) {
        if (std::ranges::find(again, id) == again.end()) again.push_back(id);
      }
    }
    book.seen_generation = generation;
    if (!again.empty()) read_host_notes(again);
  }
  load_notes();
}

void Notes::load_notes() {
  NoteBook& book = note_book_;
  const bool on_host = document().is_remote();
  std::vector<NodeId> due;
  for (const auto& node : document().nodes) {
    if (node.kind != model::NodeKind::MarkdownNote || views_.note_texts.contains(node.id)) continue;
    due.push_back(node.id);
  }
  if (due.empty()) return;
  if (on_host) {
    if (!deps_.hub.state().connected()) return;
    const std::uint64_t generation = deps_.hub.generation();
    // Asked once per connection: a failed read waits for the next one or
    // for a change the host reports.
    std::erase_if(due, [&](NodeId id) {
      const auto it = book.reads.find(id);
      return it != book.reads.end() && it->second.first == generation;
    });
    if (!due.empty()) read_host_notes(due);
    return;
  }
  for (const NodeId id : due) {
    if (book.reads.contains(id)) continue;  // its file is being read
    auto file = note_file(id);
    if (!file) {
      // A note that cannot be named shows nothing; nothing is read.
      show_note(id, files::TextFile{"", files::revision("")});
      continue;
    }
    const std::uint64_t read = ++book.read_seq;
    book.reads[id] = {0, read};
    deps_.in_background([this, id, read, path = std::move(*file)]() -> std::function<void()> {
      files::TextFile text = note_local::read_shown(path);
      return [this, id, read, text = std::move(text)]() {
        auto& reads = note_book_.reads;
        const auto it = reads.find(id);
        if (it == reads.end() || it->second.second != read) return;  // a save came first
        reads.erase(it);
        note_book_.local[id] = text;
        show_note(id, text);
        redraw();
      };
    });
  }
}

void Notes::read_host_notes(const std::vector<NodeId>& ids) {
  NoteBook& book = note_book_;
  const std::uint64_t generation = deps_.hub.generation();
  for (const NodeId id : ids) {
    const std::uint64_t read = ++book.read_seq;
    book.reads[id] = {generation, read};
    deps_.in_background([this, hub = deps_.hub, note = host_note(id), id, read]() -> std::function<void()> {
      auto answer = host_note::read(hub, note);
      return [this, id, read, answer = std::move(answer)]() mutable { host_note_read(id, read, std::move(answer)); };
    });
  }
}

void Notes::host_note_read(NodeId id, std::uint64_t read, host_note::Read answer) {
  NoteBook& book = note_book_;
  const auto it = book.reads.find(id);
  if (it == book.reads.end() || it->second.second != read) return;
  if (const auto* failed = std::get_if<std::string>(&answer)) {
    diag::warn(kLog, "note not read from the host", {{"node", id.value}, {"error", *failed}});
  } else if (std::holds_alternative<host_note::NoService>(answer)) {
    // A host without notes: this computer's copy is all there is.
    auto file = note_file(id);
    show_note(id, file ? note_local::read_shown(*file) : files::TextFile{"", files::revision("")});
  } else {
    auto& text = std::get<files::TextFile>(answer);
    book.reads.erase(it);
    if (text.revision.empty()) {
      // Nothing on the host yet: a note written here before the canvas
      // moved to its host goes there, and never over one made meanwhile.
      if (auto file = note_file(id)) {
        if (auto local = note_local::read_text(*file); local && !local->empty()) {
          save_on_host(id, std::move(*local), std::string(), host_save::Moved{*file});
          redraw();
          return;
        }
      }
    }
    views_.host_notes[id] = text;
    show_note(id, text);
  }
  redraw();
}

void Notes::grow_note(NodeId id) { note_book_.grow.insert(id); }

float Notes::grown_height(std::string_view text, float width, float height) const {
  model::StoredNode node;
  node.kind = model::NodeKind::MarkdownNote;
  node.width = width;
  node.height = height;
  const std::string shown = ui_kit::text_area::normalize(text);
  const node_views::NoteLook look =
      note_look::of(node, deps_.note_defaults ? deps_.note_defaults() : note_look::NoteDefaults{});
  const float grown =
      deps_.text_system ? note_rules::grown_height(note_view::rows_at_full_size(shown, look, width, *deps_.text_system),
                                                   node_views::note_row_height(look, 1))
                        : note_rules::grown_height(node, shown);
  return std::max(grown, height);
}

void Notes::show_note(NodeId id, const files::TextFile& file) {
  note_shown(id);
  if (auto edit = views_.note_edits.find(id); edit != views_.note_edits.end()) {
    edit->second.edit.take_disk(file);
  }
  std::string text = ui_kit::text_area::normalize(file.text);
  if (note_book_.grow.erase(id) != 0) {
    const auto* node = document().find_node(id);
    const auto edit = views_.note_edits.find(id);
    const bool edited = views_.in_place_edit == id || (edit != views_.note_edits.end() && edit->second.edit.dirty);
    if (is_note(node) && !node->locked && !edited) {
      // The rows as the reading view wraps them, where they can be measured.
      const node_views::NoteLook look =
          note_look::of(*node, deps_.note_defaults ? deps_.note_defaults() : note_look::NoteDefaults{});
      const float height =
          deps_.text_system
              ? note_rules::grown_height(note_view::rows_at_full_size(text, look, node->width, *deps_.text_system),
                                         node_views::note_row_height(look, 1))
              : note_rules::grown_height(*node, text);
      if (height > node->height) {
        auto done = deps_.dispatch(app_core::command::ResizeNode{id, node->width, height});
        if (!done.result) {
          diag::warn(kLog, "note not grown", {{"node", id.value}, {"error", done.result.error().to_string()}});
        }
      }
    }
  }
  views_.note_texts[id] = std::move(text);
}

}  // namespace korvale_desktop::canvas
