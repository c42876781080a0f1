/*
 * Shows the open agent sheet as a panel of text fields and controls over sheet state that lives
 * behind the view. ViewPort::agent_sheet_view decides whether a panel exists and replaces it when
 * the sheet's serial changes. The constructor fills the fields from the sheet once, and its
 * subscriptions carry edits back. Each render gathers document, manifests, accounts and roles
 * afresh and passes them on with the callbacks. A session search runs in the background and
 * returns with the serial and node it was started for.
 */
#include "korvale-desktop/canvas/ports/agent_sheet_panel.h"

#include <chrono>

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/canvas/agent_sheet/offered_models.h"
#include "korvale-desktop/canvas/agent_sheet/view.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/sheet/open_sheet.h"
#include "korvale-desktop/canvas/ports/view_port.h"

namespace korvale_desktop::canvas {

namespace {

using ui_kit::text_field::TextField;
using ui_kit::text_field::TextFieldEvent;
using agent_sheet::AgentSheet;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Ties the panel to one opening of the sheet through its serial. The texts are read only here, so
// a later change made to the sheet from elsewhere does not reach the fields by itself.
AgentSheetPanel::AgentSheetPanel(gui::Cx<AgentSheetPanel>& cx, std::shared_ptr<CanvasView> view,
                                 const ui_tokens::Palette& palette)
    : view_(std::move(view)), palette_(palette), focus_(cx.focus_handle()) {
  const auto& sheet = view_->agents().sheet().shown();
  if (sheet) serial_ = sheet->serial;
  const auto field = [&](const std::string& text, const char* label) {
    auto handle = cx.create<TextField>(text, agent_sheet::kFieldLimit, palette_, 13.f);
    handle.update(cx.app(), [&](TextField& f, auto&) { f.with_label(label); });
    return handle;
  };
  name_ = field(sheet ? sheet->name_text : "", "Agent name");
  arguments_ = field(sheet ? sheet->args_text : "", "Extra arguments");
  session_ = field(sheet ? sheet->session_text : "", "Resume session by id");
  filter_ = field(sheet ? sheet->filter_text : "", "Filter sessions");

  // Each field's text goes into the sheet as it is typed; Submit saves and
  // Cancel closes, except in the filter, where Submit does nothing.
  using Text = std::string AgentSheet::*;
  // The member pointer picks which of the sheet's texts a field feeds. It and the flag are
  // captured by value, since events arrive after the constructor has returned.
  const auto follow = [&](const gui::Handle<TextField>& handle, Text text, bool submits) {
    subscriptions_.push_back(cx.subscribe(handle, [text, submits](AgentSheetPanel& p, const TextFieldEvent& e, auto&) {
      if (e.kind == TextFieldEvent::Changed) {
        p.view_->agents().sheet().change([&](AgentSheet& s) { s.*text = e.text; });
      } else if (submits && e.kind == TextFieldEvent::Submit) {
        // Submitting from a field saves without a restart; asking for one goes through the save
        // control.
        p.view_->agents().sheet().save(false);
      } else if (submits && e.kind == TextFieldEvent::Cancel) {
        p.view_->agents().sheet().close();
      }
    }));
  };
  follow(name_, &AgentSheet::name_text, true);
  follow(arguments_, &AgentSheet::args_text, true);
  follow(session_, &AgentSheet::session_text, true);
  follow(filter_, &AgentSheet::filter_text, false);
}

void AgentSheetPanel::find(gui::Cx<AgentSheetPanel>& cx) {
  auto asked = view_->agents().sheet().find_sessions();
  if (!asked) return;
  // The search parameters move into the task, so the background work does not touch the view. The
  // weak handle keeps the pending search from holding the panel alive, and serial and node let
  // sessions_found tell which sheet the result belongs to.
  search_ = cx.spawn_background([search = std::move(asked->search)] { return agent_sheet::find_sessions(search); })
                .then(cx.weak(), [serial = asked->serial, node = asked->node](
                                     AgentSheetPanel& p, std::vector<agent_sheet::SessionSummary> found, auto&) {
                  p.view_->agents().sheet().sessions_found(serial, node, std::move(found));
                });
  cx.notify();
}

gui::Element AgentSheetPanel::render(gui::Window& window, gui::Cx<AgentSheetPanel>& cx) {
  const auto& sheet = view_->agents().sheet().shown();
  const model::StoredNode* node = sheet ? view_->document().find_node(sheet->node) : nullptr;
  // A closed sheet, a deleted node or another opening's serial draws an empty block. The serial
  // matters because these fields hold the texts of the opening they were made for.
  if (!sheet || node == nullptr || sheet->serial != serial_) return gui::block();
  // Focus goes to the name once, on the first render that gets this far. Repeating it would pull
  // the user out of the other fields at each redraw.
  if (!focused_) {
    window.focus(name_.update(cx.app(), [](TextField& f, auto&) { return f.focus_handle; }));
    focused_ = true;
  }

  agent_sheet::SheetFacts facts;
  // Sheet and node are borrowed pointers, meant for the sheet_view call at the end of this render;
  // the controls below look both up again instead of keeping them.
  facts.sheet = &*sheet;
  facts.node = node;
  const auto& document = view_->document();
  for (const auto& host : document.hosts) facts.machines.push_back(host.key);
  facts.remote_canvas = document.is_remote();
  const auto& manifests = view_->agents().manifests();
  facts.manifest = crew::manifests::find(manifests, sheet->preset.key());
  // Needs the manifest set on the line before.
  facts.models = agent_sheet::offered_models(facts.manifest, view_->policy());
  // The user's accounts of the program: the node's own is among them, so
  // it shows chosen and another choice does not drop it unseen.
  if (auto* store = view_->agents().accounts()) {
    for (auto& account : store->for_preset(sheet->preset)) {
      facts.accounts.push_back({std::move(account.id), std::move(account.label)});
    }
  }
  facts.roles = {"Builder", "Reviewer"};
  for (const auto& role : view_->agents().role_library()) facts.roles.push_back(role.name);
  facts.palette = palette_;
  facts.now_ms = now_ms();

  const auto weak = cx.weak();
  agent_sheet::SheetControls controls;
  // Controls that touch only sheet state hold the view; those that need the panel's own fields or
  // search go through the weak handle.
  controls.change = [view = view_](std::function<void(AgentSheet&)> change) {
    view->agents().sheet().change(change);
  };
  controls.copy_session = [view = view_](gui::App& app) {
    // Looked up when the control is used, as the sheet may have closed or the node gone since the
    // render. Without a session id nothing is copied and no message appears.
    const auto& open = view->agents().sheet().shown();
    const model::StoredNode* n = open ? view->document().find_node(open->node) : nullptr;
    if (n == nullptr || !n->agent_session || !n->agent_session->id) return;
    app.write_clipboard(gui::ClipboardItem{*n->agent_session->id, {}, {}});
    view->agents().sheet().change([](AgentSheet& s) { s.message = std::string(agent_sheet::kSessionCopied); });
  };
  controls.find = [weak](gui::App& app) {
    weak.update(app, [](AgentSheetPanel& p, gui::Cx<AgentSheetPanel>& cx) { p.find(cx); });
  };
  controls.pick = [weak](std::string id, gui::App& app) {
    weak.update(app, [&](AgentSheetPanel& p, gui::Cx<AgentSheetPanel>& cx) {
      // The field has to be set as well as the sheet, because it took its text from the sheet only
      // at construction.
      p.session_.update(cx.app(), [&](TextField& f, gui::Cx<TextField>& fcx) { f.set_text(id, fcx); });
      p.view_->agents().sheet().change([&](AgentSheet& s) { s.pick_session(id); });
    });
  };
  controls.cancel = [view = view_] { view->agents().sheet().close(); };
  controls.save = [view = view_](bool restart) { view->agents().sheet().save(restart); };

  agent_sheet::SheetFields fields{focus_, gui::view(name_), gui::view(arguments_), gui::view(session_),
                                  gui::view(filter_)};
  return agent_sheet::sheet_view(facts, std::move(fields), controls);
}

}  // namespace korvale_desktop::canvas

namespace korvale_desktop::canvas {

std::optional<gui::Element> ViewPort::agent_sheet_view(gui::App& app) {
  const auto& sheet = view_->agents().sheet().shown();
  if (!sheet || view_->document().find_node(sheet->node) == nullptr) {
    // Dropping the panel discards its fields and subscriptions, so the next opening starts clean.
    sheet_panel_.reset();
    return std::nullopt;
  }
  // A new opening gets fresh fields from the node's stored values.
  const bool current = sheet_panel_ && sheet_panel_->update(app, [&](AgentSheetPanel& p, auto&) {
    // An equal serial keeps the panel, and with it focus and half-typed text, from one call to the
    // next. A panel made for serial 3 is replaced once the sheet shows 4.
    return p.serial() == sheet->serial;
  });
  if (!current) sheet_panel_ = app.create<AgentSheetPanel>(view_, *palette_);
  return gui::view(*sheet_panel_);
}

}  // namespace korvale_desktop::canvas
