#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/command.h"
#include "app_core/canvas/geometry.h"
#include "app_core/canvas/session.h"
#include "files/project.h"
#include "host_wire/bridge.h"
#include "korvale-desktop/canvas/file_nodes/edit/file_edit.h"
#include "korvale-desktop/canvas/file_nodes/edit/note_edit.h"
#include "korvale-desktop/canvas/file_nodes/host_note.h"
#include "korvale-desktop/canvas/notes/note_state.h"
#include "korvale-desktop/canvas/paint/frame/note_look.h"
#include "korvale-desktop/canvas/surface/ports/words_port.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "model/ids.h"
#include "platform/gui/keystroke.h"
#include "ui_kit/text_area.h"

// The canvas's note nodes (their texts loaded, shown and saved, here or on
// the canvas's host), the in-place editor of notes and project files, and
// the words of labels and text blocks edited in place. The view owns one
// and hands it what it needs of the view; UI thread only.
namespace gui {
class TextSystem;
}
namespace korvale_desktop::canvas::node_views {
struct NodeFrame;
}

namespace korvale_desktop::canvas {

using model::NodeId;

class Files;
struct FileViews;
using Clock = std::chrono::steady_clock;

// What the view holds for its note nodes and the in-place edit; of it only
// the line each note is read from goes into the document (store_reads).
struct NoteViews {
  // Open edits of notes; an entry outlives its editing.
  std::map<NodeId, file_nodes::NoteEdit> note_edits;
  // Note texts read from the canvas's host, with the host's revisions.
  std::map<NodeId, files::TextFile> host_notes;
  // The text each note shows, LF line ends.
  std::map<NodeId, std::string> note_texts;
  // The note or project file being edited in place: keys and text go to it.
  std::optional<NodeId> in_place_edit;
  // Under a mouse text-selection drag.
  std::optional<NodeId> selecting;
  // Each note's reading position, shared with the painter (note_read.cpp).
  std::map<NodeId, std::shared_ptr<node_views::NoteRead>> note_reads;
};

// The words of a label or text block edited in place (words_edit.cpp),
// as the surface shows them: the window draws a multi-line field over the
// node from it and reports the field's text back; the notes store the words
// when the edit ends.
using WordsEdit = surface::WordsShown;
inline constexpr unsigned kLabelRows = 3;
inline constexpr unsigned kTextBlockRows = 8;

// What the notes use of the view around them.
struct NotesDeps {
  app_core::WorkspaceSession& session;
  app_core::canvas::controller::CanvasController& controller;
  // The canvas's own hub (its host's, for a canvas kept on a host).
  const machines::terminal_hub::HostCalls& hub;
  // Where local note files go: the canvas's key, its layer, the state
  // folder (none: the hub's), and the home folder "Save as" starts in.
  const std::string& canvas_key;
  const host_wire::bridge::LayerKey& layer;
  const std::optional<std::filesystem::path>& state_root;
  const std::optional<std::string>& home;
  // Width of one terminal cell in canvas units, as last measured.
  const float& cell_width;
  // The project files the in-place editor also edits.
  Files& files;
  // One command through the view's one door; the controller follows it.
  std::function<app_core::session::Dispatched(app_core::AppCommand)> dispatch;
  std::function<std::optional<std::string>(std::vector<app_core::AppCommand>)> apply;
  std::function<void(std::string)> show_notice;
  std::function<void()> redraw;
  // Runs the work off the UI thread; the function it gives back runs on the
  // UI thread afterwards, only while the view lives.
  std::function<void(std::function<std::function<void()>()>)> in_background;
  // The host name messages use.
  std::function<std::string()> host_name;
  // The name of the layer shown, whose checkout is the project folder;
  // empty on the base.
  std::function<std::string()> layer_name;
  // Measures the text a note grows to show; none: an estimate.
  gui::TextSystem* text_system = nullptr;
  // How notes look unless they have a style of their own; unset: the
  // built-in look.
  std::function<note_look::NoteDefaults()> note_defaults;
};

class Notes final : public surface::WordsPort {
 public:
  explicit Notes(NotesDeps deps) : deps_(std::move(deps)) {}

  NoteViews& views() { return views_; }
  const NoteViews& views() const { return views_; }

  // ---- unsaved edits of notes and project files, which a deletion asks
  // about; their editors set them.
  void set_unsaved(NodeId id, bool unsaved);
  bool unsaved(NodeId id) const { return unsaved_.contains(id); }

  // The local file of a note node (note_file.cpp).
  std::expected<std::filesystem::path, std::string> note_file(NodeId id) const;
  file_nodes::HostNote host_note(NodeId id) const;
  // Saves the note's in-place edit, on this computer or on the canvas's
  // host (note_save.cpp).
  void save_note_edit(NodeId id);
  // The text scale of a note node's in-place editor (edit_wrap.cpp).
  float edit_scale(NodeId id) const;
  // Rewraps the note's in-place edit to the node's width when its text or
  // width changed; `cell` is one monospace cell's width at scale 1, in
  // canvas units (edit_wrap.cpp).
  void wrap_note(NodeId id, float cell);
  // The same for a project file's edit, whose rows leave room for the line
  // numbers; before its first rows the file's first line shown stays on
  // top (edit_wrap.cpp).
  void wrap_file(NodeId id, float cell);
  // ---- note texts: loading, showing, saving (note_*.cpp)
  // The notes the host reported changed, as the hub's pass takes them:
  // their texts are read again (a local note's file, a host note from the
  // host), then load_notes.
  void notes_changed(const std::vector<NodeId>& changed);
  // The heartbeat's note step: reads every host note again after a
  // reconnection, then load_notes.
  void notes_tick();
  // Reads the text of every note that shows none yet, in the background:
  // local notes from note_file, host notes with read_host_notes (once per
  // connection of the hub).
  void load_notes();
  // Asks the canvas's host for each note's text; only the newest read of a
  // note is taken.
  void read_host_notes(const std::vector<NodeId>& ids);
  // Takes a note's text in: tells an open edit of it, grows a note marked
  // to grow, and stores the text (LF line ends) in note_texts.
  void show_note(NodeId id, const files::TextFile& file);
  // Marks a note to grow to fit the next text it shows (notes made for
  // agents).
  void grow_note(NodeId id);
  // How tall a new note `width` wide grows to show `text` (never below
  // `height`): the size a note made for agents is placed at, so that its
  // growing covers nothing.
  float grown_height(std::string_view text, float width, float height) const;
  // The note's stored text as last read or written, with its revision
  // (CR LF kept), for an edit to start from; none before its first read.
  std::optional<files::TextFile> note_disk(NodeId id) const;
  // Saves a local note's open edit when dirty, unless the file changed
  // since the edit's revision (the edit then turns stale and the notice
  // says so). On the UI thread, atomically.
  void save_note(NodeId id);
  // Writes a note on the host; the answer is applied later on the UI
  // thread. `expected` none writes unconditionally.
  void save_on_host(NodeId id, std::string content, std::optional<std::string> expected, HostSave save);
  // Stores a note's whole text without a revision check: a local file is
  // written now (shown at the next load); on a host the text shows at
  // once and a failure arrives later as a notice.
  std::expected<void, std::string> write_note(NodeId id, std::string text);
  // The note's current text (an open edit's included), or none while a
  // host note is not read yet.
  std::optional<std::string> note_text_now(NodeId id) const;
  // "Discard my edits": editing the note stops unsaved, its edit and what
  // was read of it are forgotten, and it is read again from its file
  // (note_discard.cpp).
  void discard_edits(NodeId id);
  // "Save note as file…": asks `prompt` for a path and writes the note's
  // text of that moment there atomically, on this computer.
  void save_note_as(NodeId id, const NewPathPrompt& prompt);
  // The flush's note part: every unsaved note edit is saved now; a host
  // save waits at most 2 s, after which the edit stays dirty.
  void flush_notes();
  // Writes one unsaved host note edit now and waits at most `limit` for
  // the host's answer; without one by then the edit stays dirty.
  void save_note_on_host_now(NodeId id, std::chrono::milliseconds limit = std::chrono::seconds(2));
  // The answers of host reads and writes, on the UI thread (note_load.cpp,
  // note_save.cpp); an answer a newer read or a save superseded is dropped.
  void host_note_read(NodeId id, std::uint64_t read, file_nodes::host_note::Read answer);
  void host_note_saved(NodeId id, std::string content, HostSave save, file_nodes::host_note::Written answer);

  // ---- in-place editing of notes and project files (edit_*.cpp). Points
  // are in canvas units; `cell` is one monospace cell's width at size 12
  // in canvas units (from the measured terminal cell).
  // The text area of a node's open edit and its first visible row: the
  // note's edit first, else the project file's.
  struct EditAccess {
    file_nodes::FileEdit* edit = nullptr;
    std::uint32_t* scroll = nullptr;
    bool note = false;
  };
  std::optional<EditAccess> edit_mut(NodeId id);
  std::optional<std::pair<const file_nodes::FileEdit*, std::uint32_t>> edit_ref(NodeId id) const;
  // Begins or resumes editing of a note or project file; false, changing
  // nothing, when refused.
  bool begin_edit(NodeId id);
  // A press in the node's text: begins editing and places the caret (one
  // click), selects the word (two) or the line (three or more).
  void start_editing(NodeId id, int clicks, bool extend, app_core::Point point);
  // The byte offset of the edited text under a point.
  std::optional<std::uint64_t> text_offset_at(NodeId id, app_core::Point point) const;
  // Rows the node shows (at least 1).
  std::uint32_t visible_rows(NodeId id) const;
  // Applies an action to the node's edit, recomputes dirty and keeps the
  // caret in view.
  void edit_text(NodeId id, const std::function<void(ui_kit::text_area::TextArea&)>& action);
  // What a key press while editing asked of the window.
  struct TextKeyResult {
    bool handled = false;
    std::optional<std::string> clipboard;  // to write to the clipboard
    bool paste = false;                    // paste() with the clipboard's text
    bool left = false;                     // editing ended
  };
  TextKeyResult text_key(const gui::Keystroke& key);
  // Enter on the one selected note, project file or file tree: true when
  // editing began; a file tree, and a project file that cannot be edited,
  // become the entered file instead.
  bool enter_edit(NodeId id);
  // A left press with the select tool on a node's body (none: elsewhere on
  // the canvas): ends the edit under way (saving it) unless the press
  // continues it, enters file nodes and starts editing notes.
  void press_node(std::optional<NodeId> id, int clicks, bool extend, app_core::Point point);
  // The pointer moved with the button down / the button came up.
  void drag_text(app_core::Point point);
  void release_text() { views_.selecting.reset(); }
  // Moves the caret `rows` visual rows, keeping the note's goal x.
  void move_vertically(NodeId id, long rows, bool extend);
  // The clipboard's text into the edit.
  void paste(std::string_view text);
  // The input method: committed text, the composition and its end, and the
  // composing text's length in UTF-16 units.
  void commit_text(std::string_view text);
  void mark_text(std::string_view text);
  void unmark_text();
  std::optional<std::size_t> marked_length() const;
  // Ends editing: saves, selects the node.
  void leave_edit();
  // The note then reads from the line the editor showed at its top, not
  // from its end.
  void read_where_edited(NodeId id);
  // The other way: an edit begun after the note was read opens with the
  // line the reader saw at the top there.
  void edit_where_read(NodeId id);
  // Saves the node's open edit where its text lives.
  void save_text(NodeId id);
  // The edit of a project file whose edit a reload dropped ends.
  void drop_edit(NodeId id);
  // The caret of the edit, in canvas units (x, y, width, height).
  std::optional<app_core::Rect> edit_caret() const;
  float mono_cell() const;

  // ---- painting notes and file nodes (note_read.cpp)
  // The note's reading position, made on first use following its end, or
  // at the line it was last read from when the canvas kept one.
  std::shared_ptr<node_views::NoteRead> note_read(NodeId id);
  // Keeps in the document the line each note is read from (none while it
  // follows its end), where it changed since: a note opens there again.
  void store_reads();
  // The wheel over a note that is read, not edited, under a window point
  // (dy in pixels, positive upwards); whether the note took it.
  bool scroll_note_read(app_core::Point window_point, float dy);
  // The wheel over the note edited in place, under a window point: its
  // editor scrolls by whole rows and never past its last one; whether the
  // note took it (the pointer is over that note's body).
  bool scroll_note_edit(app_core::Point window_point, float dy);
  // The note or file part of the node's paint frame, from what the view
  // holds now; wraps a note under edit first (`cell`: a monospace cell's
  // width at scale 1).
  void file_frame(const model::StoredNode& node, node_views::NodeFrame& frame, float cell);

  // ---- words of labels and text blocks (words_edit.cpp)
  // The running edit, if any; at most one per view.
  std::optional<WordsEdit> words_edit() override { return words_edit_; }
  // Starts editing a label's or text block's words, from its words or, when
  // it has none, its name; a running edit is dropped unstored. Locked nodes
  // and other kinds start nothing.
  void start_words(NodeId id) override;
  // The field's text changed.
  void edit_words(std::string text) override;
  // Ends the edit and stores its text through one set-words command; gives
  // the notice a refusal made. Nothing without an edit.
  std::optional<std::string> finish_words() override;
  // Ends the edit and stores nothing.
  void cancel_words() override;

  // Notes the host reported changed whose new text is not shown yet, until
  // the note shows it.
  const std::set<NodeId>& changed_notes() const { return changed_; }
  void note_shown(NodeId id) { changed_.erase(id); }

 private:
  const model::WorkspaceDocument& document() const { return deps_.session.core.document(); }
  bool read_only() const { return deps_.session.read_only; }
  void show_notice(std::string text) const { deps_.show_notice(std::move(text)); }
  void redraw() const {
    if (deps_.redraw) deps_.redraw();
  }
  // The project files' side of the in-place edit.
  FileViews& file_state() const;
  // The wrapped rows of the node's edit, a note's or a project file's, when
  // they were made for its text as it is; none otherwise.
  const std::vector<file_nodes::NoteRow>* current_rows(NodeId id) const;
  // A project file's edit rewrapped and scrolled to show its caret.
  void reveal_file_caret(NodeId id);

  NotesDeps deps_;
  NoteViews views_;
  NoteBook note_book_;
  // Nodes whose editor holds edits not yet saved.
  std::set<NodeId> unsaved_;
  std::set<NodeId> changed_;
  std::optional<WordsEdit> words_edit_;
  uint64_t words_starts_ = 0;
  // Lets a dialog's late answer see whether the notes still exist.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvale_desktop::canvas
