// The canvas surface's document port and the narrow ports the view keeps
// itself: commands go through the view, so its terminals and the bridge
// topology follow every change, and the view's question before a deletion
// is the surface's. The view's jobs implement their own ports (banners,
// portals, sharing, arrangements); surface_ports() hands the surface both.
// UI thread only; the view outlives the port.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvale-desktop/canvas/ports/agent_sheet_panel.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/away/away.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/canvas/agents/sheet/open_sheet.h"
#include "korvale-desktop/canvas/arrangements/canvas_arrangements.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/machines/service_restart.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/paint/frame/frame.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/portals/portal_nodes.h"
#include "korvale-desktop/canvas/surface/ports/agent_menu_port.h"
#include "korvale-desktop/canvas/surface/ports/agent_sheet_port.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/edit_port.h"
#include "korvale-desktop/canvas/surface/ports/file_menu_port.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_port.h"
#include "korvale-desktop/canvas/surface/ports/needs_you_port.h"
#include "korvale-desktop/canvas/surface/ports/node_frame_port.h"
#include "korvale-desktop/canvas/surface/ports/palette_facts_port.h"
#include "korvale-desktop/canvas/surface/surface_ports.h"
#include "korvale-desktop/canvas/surface/ports/text_input_port.h"
#include "korvale-desktop/canvas/surface/welcome/welcome_port.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas::merge_test {
class Slot;
}

namespace korvale_desktop::canvas {

class ViewPort final : public surface::DocumentPort,
                       public surface::LayerPort,
                       public surface::AgentMenuPort,
                       public surface::AgentSheetPort,
                       public surface::PaletteFactsPort,
                       public surface::NeedsYouPort,
                       public surface::WelcomePort,
                       public surface::EditPort,
                       public surface::FileMenuPort,
                       public surface::TextInputPort,
                       public surface::NodeFramePort {
 public:
  // `merge_test`: the run's merge-test slot (the workbench's); none: no
  // test runs.
  ViewPort(std::shared_ptr<CanvasView> view, std::shared_ptr<const ui_tokens::Palette> palette,
           std::shared_ptr<const merge_test::Slot> merge_test = nullptr)
      : view_(std::move(view)), palette_(std::move(palette)), merge_test_(std::move(merge_test)) {}

  void set_palette(std::shared_ptr<const ui_tokens::Palette> palette) { palette_ = std::move(palette); }
  const std::shared_ptr<CanvasView>& view() const { return view_; }

  const app_core::WorkspaceSession& session() override { return view_->session(); }
  app_core::canvas::controller::CanvasController& controller() override { return view_->controller(); }
  std::string display_name() const override { return view_->name(); }
  ui_tokens::Palette palette() const override { return *palette_; }
  std::optional<std::string> apply(std::vector<app_core::AppCommand> commands) override {
    return view_->apply(std::move(commands));
  }
  void clear_notice() override { view_->notice().clear(); }
  std::optional<std::string> notice() override { return view_->notice().text(); }
  void request_delete() override { view_->pending().request_delete(); }
  std::vector<surface::LayerChip> layer_chips() override { return view_->layers().chips(); }
  std::optional<std::string> merge_test_layer() override;
  std::optional<surface::Confirmation> pending() override;
  void resolve_pending(bool accept) override { view_->pending().resolve(accept); }
  void choose_other() override { view_->pending().choose_second(); }
  std::vector<surface::MachineDetached> take_detached() override { return view_->pending().take_detached(); }
  std::vector<std::pair<model::node::AgentPreset, bool>> offered_agents() override {
    return view_->agents().programs().offered_agents();
  }
  std::optional<std::string> agent(surface::AgentAction action) override;
  surface::AgentChoices agent_choices(const model::StoredNode& node) override;
  void open_agent_sheet(model::NodeId id) override { view_->agents().sheet().open(id); }
  // The command palette's audit export.
  void set_data_places(DataPlaces places) { data_places_ = std::move(places); }
  std::optional<DataPlaces> data_places() override { return data_places_; }
  // The needs-you list and node labels (needs_you_port.cpp).
  std::vector<surface::Waiting> waiting() override;
  bool answer_waiting(model::NodeId node, const std::optional<std::string>& prompt, bool approve) override;
  std::string node_label(const model::StoredNode& node) override;
  std::string ago(uint64_t then_ms) override;
  // The away banner's rows (away.cpp).
  std::optional<surface::AwayRecord> away_record() override { return view_->agents().away().record(); }
  void dismiss_away() override { view_->agents().away().dismiss(); }
  std::optional<std::string> service_down() override { return view_->service_restart().down(); }
  // The welcome card (view_port_welcome.cpp).
  std::optional<surface::WelcomeFacts> welcome_facts() override;
  void recheck_agents() override;
  void look_for_agents() override;
  // A note saved as a file (note_port.cpp).
  void save_note_as(model::NodeId id, gui::Platform& platform) override;
  // Notes and file nodes as painted (the view's note_read.cpp).
  void load_files() override { view_->files().load_files(); }
  void file_frame(const model::StoredNode& node, node_views::NodeFrame& frame, float cell) override {
    view_->notes().file_frame(node, frame, cell);
  }
  std::vector<std::shared_ptr<const gui::Image>> take_retired_images() override {
    return view_->files().take_retired_images();
  }
  bool scroll_read(app_core::Point at, float dy) override {
    return view_->files().scroll_entered(at, dy) || view_->notes().scroll_note_edit(at, dy) ||
           view_->notes().scroll_note_read(at, dy);
  }
  // Portals (the view's portals.cpp).
  void portal_frame(const model::StoredNode& node, node_views::NodeFrame& frame) override {
    view_->portal_nodes().frame(node, frame);
  }
  // Defined with the panel (agent_sheet_panel.cpp).
  std::optional<gui::Element> agent_sheet_view(gui::App& app) override;
  // Notes and project files edited in place (view_port_edit.cpp).
  std::optional<model::NodeId> editing() override {
    const auto id = view_->notes().views().in_place_edit;
    if (id && view_->document().find_node(*id) == nullptr) return std::nullopt;
    return id;
  }
  std::optional<model::NodeId> entered_file() override { return view_->files().views().entered_file; }
  void press_node(std::optional<model::NodeId> node, int clicks, bool shift, app_core::Point point) override {
    view_->notes().press_node(node, clicks, shift, point);
  }
  bool selecting_text() override { return view_->notes().views().selecting.has_value(); }
  void drag_text(app_core::Point point) override { view_->notes().drag_text(point); }
  void release_text() override { view_->notes().release_text(); }
  surface::EditKeyOutcome edit_key(const gui::Keystroke& key) override;
  bool enter_edit(model::NodeId node) override { return view_->notes().enter_edit(node); }
  void leave_edit() override { view_->notes().leave_edit(); }
  void edit_paste(const std::string& text) override { view_->notes().paste(text); }
  void edit_commit(const std::string& text) override { view_->notes().commit_text(text); }
  void edit_mark(const std::string& text) override { view_->notes().mark_text(text); }
  void edit_unmark() override { view_->notes().unmark_text(); }
  std::optional<size_t> edit_marked_length() override { return view_->notes().marked_length(); }
  std::optional<app_core::Rect> edit_caret() override { return view_->notes().edit_caret(); }
  // The menu of notes and project files (view_port_menu.cpp).
  bool note_unsaved(model::NodeId id) override;
  bool host_copy_adopted() override;
  void discard_note_edits(model::NodeId id) override { view_->notes().discard_edits(id); }
  void open_in_app(model::NodeId id) override { view_->files().open_file_in_app(id); }
  void delete_shared_file(model::NodeId id) override;

 private:
  // Another program in a terminal, asking first while one runs in it
  // (view_port_menu.cpp).
  void switch_program(model::NodeId id, model::node::AgentPreset preset);

  std::shared_ptr<CanvasView> view_;
  std::shared_ptr<const ui_tokens::Palette> palette_;
  std::shared_ptr<const merge_test::Slot> merge_test_;
  std::optional<gui::Handle<AgentSheetPanel>> sheet_panel_;
  std::optional<DataPlaces> data_places_;  // the command palette's
  // The canvas's folder the welcome card last looked at, and whether it is a
  // project's own: the card is drawn every frame, the folder seldom changes.
  std::optional<std::pair<std::string, bool>> own_project_;
};

// The surface's ports onto the view behind `port`: the port's own, and the
// ones the view's jobs implement, each holding the view alive.
surface::SurfacePorts surface_ports(const std::shared_ptr<ViewPort>& port,
                                           std::shared_ptr<surface::TerminalPort> terminals,
                                           std::shared_ptr<surface::ComposerPort> composer = nullptr);

}  // namespace korvale_desktop::canvas
