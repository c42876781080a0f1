// A canvas view stand-in for tests and benchmarks: the document and terminal
// ports of the canvas surface over a real session and controller and real
// screen models for the terminal nodes (fed by the caller); input sent to a
// terminal is recorded, not run. The narrow ports' fakes are in
// fake_ports.h.
//
//   auto port = std::make_shared<ModelPort>(doc);
//   auto surface = app.create<canvas::surface::CanvasSurface>(port, port);
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/terminal_port.h"
#include "term/snapshot.h"
#include "term/terminal_model.h"

namespace korvale_desktop::testing {

namespace ctl = app_core::canvas::controller;
class ModelPort final : public canvas::surface::DocumentPort, public canvas::surface::TerminalPort {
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
  // The canvas's notice, as a test sets it.
  std::optional<std::string> canvas_notice;
  std::optional<std::string> notice() override { return canvas_notice; }
  std::optional<std::string> apply(std::vector<app_core::AppCommand> commands) override {
    std::optional<std::string> first_error;
    for (auto& command : commands) {
      auto done = session_.dispatch(std::move(command));
      if (!done.result && !first_error) first_error = done.result.error().to_string();
    }
    controller_.sync(session_.core.document());
    return first_error;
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
    asking = canvas::surface::Confirmation{"Delete 1 running terminal?",
                                          "Their processes will be stopped. This cannot be undone.", "Delete"};
    held = std::move(commands);
  }
  std::optional<canvas::surface::Confirmation> pending() override { return asking; }
  void resolve_pending(bool accept) override {
    answers.push_back(accept);
    if (accept) apply(std::move(held));
    asking.reset();
    held.clear();
  }
  // There is no third answer to hold: the question is dropped.
  void choose_other() override { resolve_pending(false); }
  canvas::node_views::TermFrame frame(const model::StoredNode& node) override {
    canvas::node_views::TermFrame f;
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
  bool select(model::NodeId node, canvas::surface::SelectMode mode, canvas::surface::GridCell cell) override {
    auto it = models.find(node);
    if (it == models.end()) return false;
    canvas::surface::select_at(it->second, mode, cell);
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
  std::optional<canvas::surface::Confirmation> asking;
  std::vector<app_core::AppCommand> held;
  std::vector<bool> answers;  // resolve_pending's, in order

 private:
  app_core::WorkspaceSession session_;
  ctl::CanvasController controller_;
};

}  // namespace korvale_desktop::testing
