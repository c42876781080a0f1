// Fakes of the canvas surface's narrow ports for the surface's tests: each
// records what the surface asked of it and answers with what the test set.
// The needs-you list and the portals read the document and the terminals of
// the ModelPort they are made over.
//
//   auto share = std::make_shared<ShareRecorder>();
//   ports.share = share;
//   ... drop files ...
//   EXPECT_EQ(share->shared.size(), 1u);
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvale-desktop/canvas/surface/node_label.h"
#include "korvale-desktop/canvas/surface/portal_input/portal_pointer.h"
#include "korvale-desktop/canvas/surface/ports/agent_menu_port.h"
#include "korvale-desktop/canvas/surface/ports/arrangement_port.h"
#include "korvale-desktop/canvas/surface/ports/file_menu_port.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_port.h"
#include "korvale-desktop/canvas/surface/ports/needs_you_port.h"
#include "korvale-desktop/canvas/surface/ports/portal_port.h"
#include "korvale-desktop/canvas/surface/ports/share_port.h"
#include "korvale-desktop/canvas/surface/surface_ports.h"
#include "korvale-desktop/testing/canvas_port.h"

namespace korvale_desktop::testing {

// What the surface asked to share, in order.
struct ShareRecorder final : canvas::surface::SharePort {
  struct Shared {
    std::optional<model::NodeId> target;
    std::optional<app_core::Point> at;
    std::vector<canvas::share::Item> items;
  };
  std::vector<Shared> shared;
  void share_files(std::optional<model::NodeId> target, std::optional<app_core::Point> at,
                   std::vector<canvas::share::Item> items) override {
    shared.push_back({target, at, std::move(items)});
  }
};

// The state folder the library lists (none: no arrangements), and the
// saves and stamps asked for, in order.
struct ArrangementRecorder final : canvas::surface::ArrangementPort {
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
};

// The layer chips and the merge test's layer a test sets.
struct LayerFake final : canvas::surface::LayerPort {
  std::vector<canvas::surface::LayerChip> chips;
  std::optional<std::string> merge_test;
  std::vector<canvas::surface::LayerChip> layer_chips() override { return chips; }
  std::optional<std::string> merge_test_layer() override { return merge_test; }
};

// The agents offered and every node's choices as a test sets them; an
// agent action is recorded and answered with `agent_says`.
struct AgentMenuFake final : canvas::surface::AgentMenuPort {
  std::vector<std::pair<model::node::AgentPreset, bool>> offered;
  std::vector<canvas::surface::AgentAction> agent_actions;
  std::optional<std::string> agent_says;
  canvas::surface::AgentChoices choices;
  std::vector<std::pair<model::node::AgentPreset, bool>> offered_agents() override { return offered; }
  std::optional<std::string> agent(canvas::surface::AgentAction action) override {
    agent_actions.push_back(std::move(action));
    return agent_says;
  }
  canvas::surface::AgentChoices agent_choices(const model::StoredNode&) override { return choices; }
};

// The menu of notes and project files: the notes `unsaved` holds, the
// adopted mark a test sets, and each entry's call recorded as its name and
// node.
struct FileMenuRecorder final : canvas::surface::FileMenuPort {
  std::set<model::NodeId> unsaved;
  bool adopted = false;
  std::vector<std::pair<std::string, model::NodeId>> file_calls;
  bool note_unsaved(model::NodeId node) override { return unsaved.contains(node); }
  bool host_copy_adopted() override { return adopted; }
  void discard_note_edits(model::NodeId node) override { file_calls.emplace_back("discard", node); }
  void open_in_app(model::NodeId node) override { file_calls.emplace_back("open", node); }
  void delete_shared_file(model::NodeId node) override { file_calls.emplace_back("unshare", node); }
};

// The needs-you list: `waits` as the host would report them; an answer
// types the entry's keys into its terminal, as the hub would. Nothing is
// known of a node beyond the document.
class NeedsYouFake final : public canvas::surface::NeedsYouPort {
 public:
  explicit NeedsYouFake(std::shared_ptr<ModelPort> model) : model_(std::move(model)) {}

  std::vector<canvas::surface::Waiting> waits;
  // The while-you-were-away record a test sets; dismissing drops it.
  std::optional<canvas::surface::AwayRecord> away;
  // The question each answer named, in order.
  std::vector<std::optional<std::string>> answered_prompts;

  std::vector<canvas::surface::Waiting> waiting() override { return waits; }
  // A test's rows answer with "y" or "n" while their question stands.
  bool answer_waiting(model::NodeId node, const std::optional<std::string>& prompt, bool approve) override {
    answered_prompts.push_back(prompt);
    const auto it = std::ranges::find_if(waits, [&](const auto& w) { return w.node == node; });
    if (it == waits.end() || !it->answerable || it->prompt != prompt) return false;
    return model_->send_input(node, approve ? "y" : "n");
  }
  std::string node_label(const model::StoredNode& node) override {
    return canvas::surface::node_label(node, canvas::surface::LabelFacts{});
  }
  std::string ago(uint64_t then_ms) override { return then_ms == 0 ? "just now" : "5 min ago"; }
  std::optional<canvas::surface::AwayRecord> away_record() override { return away; }
  void dismiss_away() override { away.reset(); }

 private:
  std::shared_ptr<ModelPort> model_;
};

// Portals: the latest frame of each portal's page, as a host would have
// sent it, and the operations the surface sent to their pages.
class PortalPages final : public canvas::surface::PortalPort {
 public:
  explicit PortalPages(std::shared_ptr<ModelPort> model) : model_(std::move(model)) {}

  std::map<uint64_t, canvas::surface::PortalPage> portal_pages;
  std::vector<std::pair<uint64_t, bridge_wire::portal::PortalOp>> portal_ops;

  std::optional<canvas::surface::PortalPage> portal_page(model::NodeId node) override {
    auto it = portal_pages.find(node.value);
    if (it == portal_pages.end()) return std::nullopt;
    return it->second;
  }
  std::optional<gui::Point> portal_point(model::NodeId node, gui::Point at) override {
    const model::StoredNode* n = model_->doc().find_node(node);
    auto page = portal_page(node);
    if (n == nullptr || !page) return std::nullopt;
    auto point = canvas::surface::portal_pointer::page_point(
        model_->controller().camera, {n->x, n->y, n->width, n->height}, page->width, page->height, at.x, at.y);
    if (!point) return std::nullopt;
    return gui::Point{point->x, point->y};
  }
  bool portal_input(model::NodeId node, bridge_wire::portal::PortalOp op) override {
    if (!portal_pages.contains(node.value)) return false;
    portal_ops.emplace_back(node.value, std::move(op));
    return true;
  }

 private:
  std::shared_ptr<ModelPort> model_;
};

// The model port with a fresh fake of every narrow port above, for a test
// or benchmark that only looks at what the surface draws and offers with
// them all there.
inline canvas::surface::SurfacePorts with_fakes(const std::shared_ptr<ModelPort>& port,
                                               std::shared_ptr<canvas::surface::ComposerPort> composer = nullptr) {
  return {.document = port,
          .terminals = port,
          .composer = std::move(composer),
          .layers = std::make_shared<LayerFake>(),
          .agents = std::make_shared<AgentMenuFake>(),
          .needs_you = std::make_shared<NeedsYouFake>(port),
          .share = std::make_shared<ShareRecorder>(),
          .file_menu = std::make_shared<FileMenuRecorder>(),
          .portals = std::make_shared<PortalPages>(port),
          .arrangements = std::make_shared<ArrangementRecorder>()};
}

}  // namespace korvale_desktop::testing
