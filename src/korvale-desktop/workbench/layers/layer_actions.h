#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korvale-desktop/canvas/merge_test/merge_test.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "korvale-desktop/machines/terminal_hub/terminals_face.h"
#include "korvale-desktop/workbench/basics/back_to.h"
#include "korvale-desktop/workbench/basics/window_ports.h"
#include "korvale-desktop/workbench/faces/shown_canvas.h"
#include "korvale-desktop/workbench/faces/window_faces.h"
#include "korvale-desktop/workbench/merge_test/merge_test_run.h"
#include "layers/layers.h"
#include "model/registry.h"
#include "platform/sys/thread_set.h"
#include "store/paths.h"

// The window's answer to the canvas's layer actions (layers/). Refusals
// come first; switch, archive, restore (which shows the layer restored) and
// the removal of a failed layer run at once on the UI thread; creating a
// layer, the review, the commit and the pull request run in the background
// and come back only to show their result. A change of the active layer or of the list reopens the
// canvas; a failure is the canvas's notice.
namespace korvale_desktop::workbench {

class LayerActions;

struct LayerActionsDeps {
  // The window's root entity, drawn again when the canvas shows a result.
  gui::EntityId window = 0;
  store::StateRoot root;
  // This computer's hub: whether a layer's agents still run, and stopping
  // them.
  machines::terminal_hub::HostCalls hub;
  machines::terminal_hub::Terminals terminals;
  // The slot of the one merge test that runs.
  std::shared_ptr<canvas::merge_test::Slot> merge_test_slot;
  // The canvas on show: its entry as opened, its layers and document, read
  // again when its layer changes; the notice about its layers, and the
  // window's notice cleared.
  ShownCanvas& shown;
  // Tests the layer merged with the others (made before these actions).
  MergeTestRun& merge_test;
  WhileOpen while_open;
};

class LayerActions {
 public:
  explicit LayerActions(LayerActionsDeps deps) : deps_(std::move(deps)), back_(deps_.while_open, *this) {}
  LayerActions(const LayerActions&) = delete;
  LayerActions& operator=(const LayerActions&) = delete;

  // Carries out what the canvas asked of its layers.
  void layer_action(canvas::surface::LayerAction action, gui::App& app);

 private:
  // The background part of a new layer and what the UI thread does with
  // its result; the archive with its clean-up (layer_create.cpp,
  // layer_actions.cpp).
  void create_layer(std::string name, std::string branch, gui::App& app);
  // While agents run in the layer, the archive is refused with an offer to
  // stop them: exactly the terminals seen then, and none started since
  // (`stopped` holds what an accepted offer stopped, so that the second
  // look can tell a terminal that would not end from a new one).
  void archive_layer(const ::layers::Layers& layers, const std::string& id, gui::App& app,
                     const std::vector<machines::terminal_hub::RunningTerminal>& stopped = {});
  // A notice that only tells (what stayed where, what was done): on the
  // canvas shown it goes by itself once read; without one it is the
  // sidebar's, as every layer notice.
  void inform(std::string text, gui::App& app);
  // Restores an archived layer and shows it.
  void restore_layer(const ::layers::Layers& layers, const std::string& id, gui::App& app);
  void offer_stop(const ::layers::Layers& layers, const std::string& id,
                  std::vector<machines::terminal_hub::RunningTerminal> running, gui::App& app);
  void stop_then_archive(const ::layers::Layers& layers, const std::string& id,
                         std::vector<machines::terminal_hub::RunningTerminal> seen, gui::App& app);
  // Asks on the canvas whether the repository's commands may run in the
  // new layer: yes trusts them and prepares the layer with them, no
  // prepares it without; the outcome is the notice.
  void ask_commands(const ::layers::Layers& layers, const ::layers::manifest::LayerRecord& record, std::string question,
                    std::string fingerprint, gui::App& app);
  // The layer review's background actions (layer_review_actions.cpp): each
  // works on copies and ends as a notice or on the canvas on show.
  void review_layer(::layers::manifest::LayerManifest manifest, std::string id, gui::App& app);
  void commit_layer(::layers::manifest::LayerRecord record, gui::App& app);
  void open_pull_request(::layers::manifest::LayerRecord record, std::string project_root, gui::App& app);

  LayerActionsDeps deps_;
  BackTo<LayerActions> back_;
  // The clean-ups it leaves running, joined when it goes.
  sys::ThreadSet threads_;
};

// The layer actions as the window makes them, over the merge test made
// before them.
LayerActions make_layer_actions(const WindowFaces& faces, MergeTestRun& merge_test, const WindowPorts& ports);

}  // namespace korvale_desktop::workbench
