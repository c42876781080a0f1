#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/command.h"
#include "app_core/canvas/geometry.h"
#include "app_core/canvas/session.h"
#include "korvale-desktop/canvas/file_nodes/error.h"
#include "korvale-desktop/canvas/file_nodes/share/share.h"
#include "korvale-desktop/canvas/file_nodes/source.h"
#include "korvale-desktop/canvas/file_nodes/states.h"
#include "korvale-desktop/canvas/surface/ports/share_port.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "korvale-desktop/machines/terminal_hub/terminals_face.h"
#include "model/ids.h"

// The canvas's file-tree and project-file nodes (loading, presses, saving
// and staging) and the files shared with its agents. The view owns one and
// hands it what it needs of the view; UI thread only.
namespace korvale_desktop::canvas {

using model::NodeId;
using Clock = std::chrono::steady_clock;

// What the view holds for its file-tree and project-file nodes; nothing of
// it is saved.
struct FileViews {
  std::map<model::NodeId, file_nodes::TreeState> trees;
  std::map<model::NodeId, file_nodes::FileState> files;
  // Images no longer shown; the paint step takes them and releases them
  // from the window's image cache.
  std::vector<file_nodes::Image> retired_images;
  // The file tree or project file that receives keys.
  std::optional<model::NodeId> entered_file;
};

// What the file nodes use of the view around them.
struct FilesDeps {
  app_core::WorkspaceSession& session;
  app_core::canvas::controller::CanvasController& controller;
  // The canvas's own hub (its host's, for a canvas kept on a host).
  const machines::terminal_hub::HostCalls& hub;
  // The hub of an attached machine; none while it has no connection.
  std::function<std::optional<machines::terminal_hub::HostCalls>(const std::string& machine)> machine_hub;
  std::function<std::optional<std::string>(std::vector<app_core::AppCommand>)> apply;
  std::function<void(std::string)> show_notice;
  std::function<void()> redraw;
  // Runs the work off the UI thread; the function it gives back runs on the
  // UI thread afterwards, only while the view lives.
  std::function<void(std::function<std::function<void()>()>)> in_background;
  std::function<void()> sync_terminals;
  std::function<void(std::optional<model::NodeId>)> set_focused_terminal;
  std::function<std::string(model::NodeId)> peer_id;
  // The terminals of the hub the peer runs on.
  std::function<machines::terminal_hub::Terminals(std::string_view peer)> peer_hub;
  // The in-place editor's: a press in a project file's text, and the end
  // of the edit of a file whose edit a reload dropped.
  std::function<void(model::NodeId, int clicks, app_core::Point)> start_editing;
  std::function<void(model::NodeId)> drop_edit;
};

class Files final : public surface::SharePort {
 public:
  explicit Files(FilesDeps deps) : deps_(std::move(deps)) {}

  FileViews& views() { return views_; }
  const FileViews& views() const { return views_; }

  // Where the node's project files are read (file_source.cpp); none when
  // it has no project folder or its machine's hub or binding is missing.
  std::optional<file_nodes::Source> node_files_source(model::NodeId id) const;
  // What file nodes show instead of content while the canvas has no
  // project folder to read (file_source.cpp); none when it has one.
  std::optional<std::string> file_nodes_blocked() const;
  // The loading pass of file-tree and project-file nodes: cheap when
  // nothing is due; run by the heartbeat and early in every render.
  void load_files();
  // The loading pass as the clock reads `now`.
  void load_files(std::chrono::steady_clock::time_point now);
  // Makes the node due at the next loading pass; changes nothing else.
  void reload_file_node(model::NodeId id);
  // A press on a file-tree or project-file node, at a point in canvas
  // units (file_click.cpp).
  void file_node_click(model::NodeId id, int clicks, app_core::Point point);
  // The wheel at a window point (dy in pixels, positive upwards) over the
  // entered file tree or project file scrolls its rows (file_scroll.cpp);
  // whether the node took it.
  bool scroll_entered(app_core::Point at, float dy);
  // Opens a project-file node's file with this computer's application for
  // its type; a notice when it is on a host or gone.
  void open_file_in_app(model::NodeId id);
  // Stages (git add) or unstages the project file in the background; the
  // node and every file tree are read again afterwards.
  void stage_file(model::NodeId id, bool staged);
  // A finished load (UI thread); dropped when the node's state is gone.
  // A text load made for another `mode` than the node's is dropped too.
  void apply_tree_load(model::NodeId id, file_nodes::TreeLoad load);
  void apply_media_load(model::NodeId id, file_nodes::MediaLoad load);
  void apply_file_load(model::NodeId id, std::uint8_t mode, file_nodes::FileLoad load);
  // Starts saving the project file's in-place edit (file_save.cpp).
  void save_file_edit(model::NodeId id);
  // A finished save of the edit, whose text was `text` when it started:
  // the new revision, or the sentence shown as the notice.
  void apply_file_saved(model::NodeId id, std::string text, std::expected<std::string, file_nodes::Error> outcome);
  // At a flush: saves every unsaved project-file edit of this computer's
  // project at once (same revision check), and starts the saves of host
  // files in the background.
  void save_file_edits_now();
  // The pictures no longer shown, for the window to release.
  std::vector<file_nodes::Image> take_retired_images();

  // ---- sharing files with the canvas's agents (share.cpp)
  // Copies the items into the canvas's shared-files area off the UI thread
  // (uploading them piece by piece to a canvas kept on a host); then adds
  // a card per stored file at `at` (canvas units) or, with a target
  // terminal, types the stored paths into it. The notice tells how it
  // went. Nothing for no items.
  void share_files(std::optional<model::NodeId> target, std::optional<app_core::Point> at,
                   std::vector<share::Item> items) override;
  // Deletes the card's shared file from the area, then the card.
  void unshare_file(model::NodeId id, std::string path, file_nodes::Source source);
  // Where the canvas's own shared files go: its host's project folder for
  // a canvas kept on a host, else its project folder here.
  file_nodes::Source canvas_files_source() const;
  // What the shares' UI step does with their outcomes, in item order.
  void shares_done(std::optional<model::NodeId> target, std::optional<app_core::Point> at,
                   std::vector<std::expected<std::string, file_nodes::Error>> outcomes);

 private:
  const model::WorkspaceDocument& document() const { return deps_.session.core.document(); }
  void redraw() const {
    if (deps_.redraw) deps_.redraw();
  }

  FilesDeps deps_;
  FileViews views_;
};

}  // namespace korvale_desktop::canvas
