// The sections of a canvas's layers made at the window's start: the merge
// test and the layer actions, which test a merge through it.
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

// The open entry, the layers and the view are asked for through callbacks, so a run sees the
// canvas open at that moment; view gives null while none is.
void Workbench::make_merge_test(gui::Cx<Workbench>& cx) {
  sections_.merge_test.emplace(MergeTestRunDeps{
      .window = cx.entity_id(),
      .state_dir = root_.dir,
      .hub = hub_,
      .slot = stores_.merge_test_slot,
      .port = merge_test_port_,
      .stats = stores_.stats,
      .open_entry = [this]() -> const std::optional<model::registry::VirtualCanvas>& { return open_entry_; },
      .open_layers = [this] { return open_layers(); },
      .view = [this] { return view_.get(); },
      .notice =
          [this](std::string text, gui::App& app) {
            // The cx of this function is gone when a notice arrives, so a context is made from the
            // app passed in.
            gui::Cx<Workbench> own(app, self_);
            layer_notice(std::move(text), own);
          },
      .reach = window_ports(cx).reach<MergeTestRun>()});
}

// The test_merge callback reaches through sections_.merge_test only when it is called, so
// make_merge_test must have run before the first merge is tested. Both sections are given the same
// merge test slot.
void Workbench::make_layer_actions(gui::Cx<Workbench>& cx) {
  sections_.layer_actions.emplace(LayerActionsDeps{
      .window = cx.entity_id(),
      .root = root_,
      .hub = hub_,
      .merge_test_slot = stores_.merge_test_slot,
      .open_entry = [this]() -> const std::optional<model::registry::VirtualCanvas>& { return open_entry_; },
      .open_layers = [this] { return open_layers(); },
      .view = [this] { return view_.get(); },
      .reopen =
          [this](gui::App& app) {
            // Reopening needs a workbench context, which the layer actions do not have; they pass
            // only the app.
            gui::Cx<Workbench> own(app, self_);
            reopen_canvas(own);
          },
      .notice =
          [this](std::string text, gui::App& app) {
            gui::Cx<Workbench> own(app, self_);
            layer_notice(std::move(text), own);
          },
      .clear_notice = [this] { notice_.reset(); },
      .test_merge = [this](const std::string& layer, gui::App& app) { sections_.merge_test->test_merge(layer, app); },
      .reach = window_ports(cx).reach<LayerActions>()});
}

}  // namespace korvale_desktop::workbench
