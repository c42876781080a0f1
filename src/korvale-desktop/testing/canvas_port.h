// A canvas view stand-in for tests and benchmarks: the document and terminal
// ports of the canvas surface over a real session and controller and real
// screen models for the terminal nodes (fed by the caller), with the narrow
// ports the surface's tests set up (layers, agents, the needs-you list,
// sharing, portals, arrangements); input sent to a terminal is recorded,
// not run, and so is what is asked of the others.
//
//   auto port = std::make_shared<ModelPort>(doc);
//   auto surface = app.create<canvas_surface::CanvasSurface>(port, port);
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvale-desktop/canvas_surface/agent_menu_port.h"
#include "korvale-desktop/canvas_surface/arrangement_port.h"
#include "korvale-desktop/canvas_surface/document_port.h"
#include "korvale-desktop/canvas_surface/file_menu_port.h"
#include "korvale-desktop/canvas_surface/layer_port.h"
#include "korvale-desktop/canvas_surface/needs_you_port.h"
#include "korvale-desktop/canvas_surface/node_label.h"
#include "korvale-desktop/canvas_surface/portal_pointer.h"
#include "korvale-desktop/canvas_surface/portal_port.h"
#include "korvale-desktop/canvas_surface/share_port.h"
#include "korvale-desktop/canvas_surface/terminal_port.h"
#include "term/snapshot.h"
#include "term/terminal_model.h"

namespace korvale_desktop::testing {

namespace ctl = app_core::canvas::controller;
class ModelPort final : public canvas_surface::DocumentPort,
                        public canvas_surface::TerminalPort,
                        public canvas_surface::LayerPort,
                        public canvas_surface::AgentMenuPort,
                        public canvas_surface::NeedsYouPort,
                        public canvas_surface::SharePort,
                        public canvas_surface::PortalPort,
                        public canvas_surface::FileMenuPort,
                        public canvas_surface::ArrangementPort {
 public:
  explicit ModelPort(model::WorkspaceDocument doc) : session_(std::move(doc), "/nonexistent/canvas.json", nullptr) {}

  app_core::WorkspaceSession& session() override { return session_; }
  ctl::CanvasController& controller() override { return controller_; }
  std::string display_name() const override { return "Web"; }
  ui_tokens::Palette palette() const override { return ui_tokens::Palette::dark(); }
  // Each command in turn, the controller in step with the document after;
  // the first failure's text.
  // How often the surface cleared the canvas's notice.
  std::size_t notices_cleared = 0;
  void clear_notice() override { ++notices_cleared; }
  std::optional<std::string> apply(std::vector<app_core::AppCommand> commands) override {
    std::optional<std::string> first_error;
    for (auto& command : commands) {
      auto done = session_.dispatch(std::move(command));
      if (!done.result && !first_error) first_error = done.result.error().to_string();
    }
    controller_.sync(session_.core.document());
    return first_error;
  }
  // What the surface asked to share, in order.
  struct Shared {
    std::optional<model::NodeId> target;
    std::optional<app_core::Point> at;
    std::vector<share::Item> items;
  };
  std::vector<Shared> shared;
  void share_files(std::optional<model::NodeId> target, std::optional<app_core::Point> at,
                   std::vector<share::Item> items) override {
    shared.push_back({target, at, std::move(items)});
  }
  // Arrangements: the state folder the library lists (none: no
  // arrangements), and the saves and stamps asked for, in order.
  std::optional<std::filesystem::path> arrangements_at;
  std::vector<std::pair<std::vector<model::NodeId>, std::string>> saved;
  std::vector<std::pair<std::string, std::optional<app_core::Point>>> stamped;
  std::optional<std::filesystem::path> arrangement_base() override { return arrangements_at; }
  std::string save_arrangement(const std::vector<model::NodeId>& ids, std::string_view name) override {
    saved.emplace_back(ids, std::string(name));
    return "Saved";
  }
  std::string stamp_arrangement(std::string_view id, std::optional<app_core::Point> at) override {
    stamped.emplace_back(std::string(id), at);
    return "Stamped";
  }
  // Asks first when a node of `busy` goes, as the canvas view does for a
  // running terminal.
  void request_delete() override {
    auto commands = controller_.action(session_.core.document(), ctl::action::DeleteSelection{});
    const bool asks = std::ranges::any_of(controller_.selection, [&](model::NodeId id) { return busy.contains(id); });
    if (!asks) {
      apply(std::move(commands));
      return;
    }
    asking = canvas_surface::Confirmation{"Delete 1 running terminal?",
                                          "Their processes will be stopped. This cannot be undone.", "Delete (Enter)"};
    held = std::move(commands);
  }
  std::optional<canvas_surface::Confirmation> pending() override { return asking; }
  void resolve_pending(bool accept) override {
    answers.push_back(accept);
    if (accept) apply(std::move(held));
    asking.reset();
    held.clear();
  }
  // There is no third answer to hold: the question is dropped.
  void choose_other() override { resolve_pending(false); }
  node_views::TermFrame frame(const model::StoredNode& node) override {
    node_views::TermFrame f;
    auto it = models.find(node.id);
    if (it == models.end()) {
      f.status = "Starting…";
      return f;
    }
    auto& shot = snapshots[node.id];
    if (!shot || dirty.erase(node.id) > 0) {
      auto fresh = std::make_shared<term::snapshot::Snapshot>();
      it->second.snapshot(*fresh);
      shot = std::move(fresh);
    }
    f.snapshot = shot;
    return f;
  }
  term::Modes modes(model::NodeId node) override {
    auto it = models.find(node);
    return it == models.end() ? term::Modes{} : it->second.modes();
  }
  bool send_input(model::NodeId node, std::string bytes) override {
    if (!models.contains(node)) return false;
    sent[node] += bytes;
    return true;
  }
  void focused(std::optional<model::NodeId> node) override { focused_node = node; }
  std::optional<std::string> selection_text(model::NodeId node) override {
    auto it = models.find(node);
    return it == models.end() ? std::nullopt : it->second.selection_text();
  }
  void clear_selection(model::NodeId node) override {
    dirty.insert(node);
    if (auto it = models.find(node); it != models.end()) it->second.clear_selection();
  }
  bool select(model::NodeId node, canvas_surface::SelectMode mode, canvas_surface::GridCell cell) override {
    auto it = models.find(node);
    if (it == models.end()) return false;
    canvas_surface::select_at(it->second, mode, cell);
    dirty.insert(node);
    return true;
  }
  bool wheel(model::NodeId, int, uint16_t, uint16_t) override { return false; }
  void restart(model::NodeId node) override { restarted.push_back(node); }
  void cell_width_changed(float) override {}
  // Terminal find over the node's screen model.
  std::optional<std::pair<std::size_t, std::size_t>> find(model::NodeId node, std::string_view query, bool older,
                                                          bool restart) override {
    auto it = models.find(node);
    if (it == models.end()) return std::nullopt;
    dirty.insert(node);
    if (restart) it->second.find("", older);
    return it->second.find(query, older);
  }
  void end_find(model::NodeId node) override {
    auto it = models.find(node);
    if (it == models.end()) return;
    dirty.insert(node);
    it->second.find("", false);
    it->second.scroll_to_bottom();
  }
  std::vector<std::pair<model::node::AgentPreset, bool>> offered_agents() override { return offered; }
  std::vector<canvas_surface::LayerChip> layer_chips() override { return chips; }
  std::optional<std::string> merge_test_layer() override { return merge_test; }
  // Recorded, and answered with `agent_says`.
  std::optional<std::string> agent(canvas_surface::AgentAction action) override {
    agent_actions.push_back(std::move(action));
    return agent_says;
  }
  canvas_surface::AgentChoices agent_choices(const model::StoredNode&) override { return choices; }
  // The needs-you list: `waits` as the host would report them; an answer
  // types the entry's keys into its terminal, as the hub would.
  std::vector<canvas_surface::Waiting> waiting() override { return waits; }
  bool answer_waiting(model::NodeId node, bool approve) override {
    const auto it = std::ranges::find_if(waits, [&](const auto& w) { return w.node == node; });
    if (it == waits.end()) return false;
    const auto& keys = approve ? it->approve : it->deny;
    return keys && send_input(node, *keys);
  }
  std::string ago(uint64_t then_ms) override { return then_ms == 0 ? "just now" : "5 min ago"; }
  // Nothing is known of a node beyond the document.
  std::string node_label(const model::StoredNode& node) override {
    return canvas_surface::node_label(node, canvas_surface::LabelFacts{});
  }
  // The while-you-were-away record a test sets; dismissing drops it.
  std::optional<canvas_surface::AwayRecord> away;
  std::optional<canvas_surface::AwayRecord> away_record() override { return away; }
  void dismiss_away() override { away.reset(); }

  // The screen model of a node, made on first use; marked changed, since
  // the caller feeds it.
  term::TerminalModel& screen(uint64_t node) {
    dirty.insert(model::NodeId{node});
    return models.try_emplace(model::NodeId{node}, term::TerminalModel::with_scrollback(80, 24, 10000)).first->second;
  }
  const model::WorkspaceDocument& doc() const { return session_.core.document(); }

  std::map<model::NodeId, term::TerminalModel> models;
  std::map<model::NodeId, std::string> sent;
  std::map<model::NodeId, std::shared_ptr<const term::snapshot::Snapshot>> snapshots;
  std::set<model::NodeId> dirty;
  std::optional<model::NodeId> focused_node;  // the terminal that has the keys
  std::vector<model::NodeId> restarted;
  std::set<model::NodeId> busy;  // running terminals: deleting them asks
  std::optional<canvas_surface::Confirmation> asking;
  std::vector<app_core::AppCommand> held;
  std::vector<bool> answers;  // resolve_pending's, in order
  std::vector<std::pair<model::node::AgentPreset, bool>> offered;
  std::vector<canvas_surface::LayerChip> chips;
  std::optional<std::string> merge_test;
  std::vector<canvas_surface::AgentAction> agent_actions;
  std::optional<std::string> agent_says;
  canvas_surface::AgentChoices choices;  // of every agent node
  std::vector<canvas_surface::Waiting> waits;

  // Portals: the latest frame of each portal's page, as a host would have
  // sent it, and the operations the surface sent to their pages.
  std::map<uint64_t, canvas_surface::PortalPage> portal_pages;
  std::vector<std::pair<uint64_t, bridge_wire::portal::PortalOp>> portal_ops;
  std::optional<canvas_surface::PortalPage> portal_page(model::NodeId node) override {
    auto it = portal_pages.find(node.value);
    if (it == portal_pages.end()) return std::nullopt;
    return it->second;
  }
  std::optional<gui::Point> portal_point(model::NodeId node, gui::Point at) override {
    const model::StoredNode* n = session_.core.document().find_node(node);
    auto page = portal_page(node);
    if (n == nullptr || !page) return std::nullopt;
    auto point = canvas_surface::portal_pointer::page_point(controller_.camera, {n->x, n->y, n->width, n->height},
                                                            page->width, page->height, at.x, at.y);
    if (!point) return std::nullopt;
    return gui::Point{point->x, point->y};
  }
  bool portal_input(model::NodeId node, bridge_wire::portal::PortalOp op) override {
    if (!portal_pages.contains(node.value)) return false;
    portal_ops.emplace_back(node.value, std::move(op));
    return true;
  }

  // The menu of notes and project files: the notes `unsaved` holds, the
  // adopted mark a test sets, and each entry's call recorded as its name
  // and node.
  std::set<model::NodeId> unsaved;
  bool adopted = false;
  std::vector<std::pair<std::string, model::NodeId>> file_calls;
  bool note_unsaved(model::NodeId node) override { return unsaved.contains(node); }
  bool host_copy_adopted() override { return adopted; }
  void discard_note_edits(model::NodeId node) override { file_calls.emplace_back("discard", node); }
  void open_in_app(model::NodeId node) override { file_calls.emplace_back("open", node); }
  void delete_shared_file(model::NodeId node) override { file_calls.emplace_back("unshare", node); }

 private:
  app_core::WorkspaceSession session_;
  ctl::CanvasController controller_;
};

}  // namespace korvale_desktop::testing
