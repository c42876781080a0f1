// A canvas view over a hub without a worker, for tests of what the view
// does with its agents' attention: the test adds nodes, says the host runs
// their terminals and what state each is in, then reads what the view
// typed, told, cued, audited and asked of the host.
//
//   testing::AttentionRig rig;
//   const NodeId id = rig.add("Builder", 0);
//   rig.runs(id, 7);
//   rig.status(id, State::NeedsApproval, 10, "Allow edit? (y/n)");
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "attention/asked_record.h"
#include "attention/question.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "term/terminal_model.h"
#include "test_support/test_support.h"

namespace korvale_desktop::testing {

// Its hub and the jobs the view sent it are the QuietHub's.
struct AttentionRig : QuietHub {
  test_support::TempDir temp;
  machines::terminal_hub::InputQueue typed = std::make_shared<sys::Channel<machines::terminal_hub::InputItem>>();
  std::shared_ptr<canvas::CanvasView> view;
  std::vector<canvas::Notice> told;
  std::vector<canvas::Cue> cues;
  std::vector<std::string> audited;
  std::map<model::NodeId, host_wire::attention::Status> told_;  // what the host told of each node last

  AttentionRig() : QuietHub(QuietHub::make()) {
    machines::terminal_hub::testing::stage_of(hub).input().with([&](auto& input) { input = typed; });
    const auto entry = main_canvas_entry("S");
    auto opened = canvas::load_canvas(store::StateRoot{temp / "state"}, entry, "Home");
    EXPECT_TRUE(opened);
    canvas::ViewDeps deps{.hub = hub,
                          .notify = [this](const canvas::Notice& n) { told.push_back(n); },
                          .cue = [this](canvas::Cue c) { cues.push_back(c); }};
    deps.audit = [this](audit::Action a) { audited.push_back(a.kind()); };
    deps.launch.state_root = temp / "state";
    view = canvas::CanvasView::create(std::move(*opened), entry, std::move(deps));
  }
  model::NodeId add(std::string title, float x, model::NodeKind kind = model::NodeKind::Terminal) {
    view->apply({app_core::command::AddNode{std::move(title), {x, 0, 480, 440}, kind}});
    return *view->controller().selection.begin();
  }
  // The host runs the node's terminal.
  void runs(model::NodeId id, std::uint64_t terminal_id, bool bracketed = false) {
    auto shown = machines::terminal_hub::make_view(host_wire::terminal::status::Running{}, terminal_id, 80, 24);
    if (bracketed) (void)shown->lock()->model.advance("\x1b[?2004h");
    machines::terminal_hub::testing::stage_of(hub).views().with(
        [&](auto& views) { views.insert_or_assign(view->peer_id(id), shown); });
  }
  // A waiting state gets the question id "q<since>" unless one is given.
  void status(model::NodeId id, host_wire::attention::State state, std::uint64_t since,
              std::optional<std::string> reason = {},
              host_wire::attention::Source source = host_wire::attention::Source::Process,
              std::optional<std::string> prompt = {}) {
    using host_wire::attention::State;
    if (!prompt && (state == State::NeedsApproval || state == State::NeedsInput)) prompt = "q" + std::to_string(since);
    status(id, host_wire::attention::Status{state, std::move(reason), source, 0, since, std::move(prompt)});
  }
  // The host tells this status of the node, whole.
  void status(model::NodeId id, host_wire::attention::Status told) {
    told_[id] = told;
    machines::terminal_hub::testing::stage_of(hub).hear(
        {view->peer_id(id), host_wire::attention::event::StatusChanged{std::move(told)}});
  }
  // The node's terminal shows these lines (a fresh screen); while it waits,
  // the host reads the question drawn, as its tracker does, and tells it
  // with the same id.
  void shows(model::NodeId id, std::string_view text) {
    auto shown = hub.view(view->peer_id(id));
    if (!shown) return;
    std::string bytes = "\x1b[2J\x1b[H";
    for (const char c : text) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
    term::TerminalModel::Frame frame;
    {
      auto v = (*shown)->lock();
      (void)v->model.advance(bytes);
      v->applied_through += 1;
      frame = v->model.screen_frame();
    }
    const auto told = told_.find(id);
    using host_wire::attention::State;
    if (told == told_.end() || (told->second.state != State::NeedsApproval && told->second.state != State::NeedsInput)) {
      return;
    }
    host_wire::attention::Status read = told->second;
    read.question.reset();
    read.asked.reset();
    if (const auto asked = ::attention::read_question(
            ::attention::Frame{frame.text, frame.wrapped, frame.shift, frame.columns, frame.rows})) {
      read.question = ::attention::question_key(*asked);
      read.asked = ::attention::to_record(*asked);
    }
    status(id, std::move(read));
  }
  std::vector<machines::terminal_hub::InputItem> typed_items() {
    std::vector<machines::terminal_hub::InputItem> out;
    sys::RecvStatus status{};
    while (auto item = typed->recv_for(std::chrono::milliseconds(0), &status)) out.push_back(std::move(*item));
    return out;
  }
  // The journal requests the view made since the last look.
  std::vector<machines::terminal_hub::job::Journal> journal_asks() {
    std::vector<machines::terminal_hub::job::Journal> asks;
    for (auto& job : drain()) {
      if (auto* ask = std::get_if<machines::terminal_hub::job::Journal>(&job)) asks.push_back(std::move(*ask));
    }
    return asks;
  }
};

}  // namespace korvale_desktop::testing
