/*
 * Builds the sheet's dialog from the facts given, without changing the sheet itself. sheet_view
 * makes a Builder for one pass, stacks its rows in a scrolling body and puts the footer below.
 * Clicks leave through the callbacks in SheetControls: chips send a small change to apply to an
 * AgentSheet, while find, pick, copy, save and cancel have callbacks of their own. What a click
 * altered shows when the view is built again from new facts.
 */
#include "korvale-desktop/canvas/agent_sheet/view.h"

#include <fmt/format.h>

#include "ui_kit/button.h"
#include "ui_kit/chip.h"
#include "ui_kit/color.h"
#include "ui_kit/modal.h"
#include "ui_kit/primitives.h"
#include "ui_kit/sheet_parts.h"
#include "ui_kit/text_role.h"

namespace korvale_desktop::canvas::agent_sheet {

namespace {

namespace chip = ui_kit::primitives::chip;
namespace button = ui_kit::primitives::button;
using model::node::AgentPreset;

// Adapts a plain function to a click handler by dropping the event, window and app. Handlers that
// need the app, such as find and pick, are written out where they are used.
gui::ClickHandler on(std::function<void()> fn) {
  return [fn = std::move(fn)](const gui::ClickEvent&, gui::Window&, gui::App&) { fn(); };
}

gui::Label small_text(std::string text, const ui_kit::TextRole& role, ui_tokens::Color color) {
  gui::Label label = gui::label(std::move(text));
  ui_kit::role_style(label, role);
  label.color(ui_kit::color(color));
  return label;
}

// Holds references, so it must not outlive the sheet_view call that makes it. Click handlers run
// later, which is why the methods below capture copies of callbacks, names and ids and never this
// or a reference.
struct Builder {
  const SheetFacts& facts;
  const SheetControls& controls;
  const AgentSheet& sheet;
  const ui_tokens::Palette& pal;

  // Returns the column with its label already in place; callers append their content beneath it.
  gui::Block row(const char* label) const {
    gui::Block r;
    r.column().gap(6).child(small_text(label, ui_kit::LABEL, pal.text_faint));
    return r;
  }
  gui::Block chips() const {
    gui::Block c;
    c.row().flex_wrap().gap(6);
    return c;
  }
  // The sheet here is const, so a click hands the change to controls.change, which gets a function
  // over a mutable AgentSheet. The chip's id should differ from those of its neighbours, hence the
  // prefix that each row puts before the name.
  gui::Element choice(std::string id, std::string label, bool selected, std::function<void(AgentSheet&)> change) const {
    auto fn = controls.change;
    return chip::chip(std::move(id), label, pal)
        .name(label)
        .selected(selected)
        .on_click(on([fn, change = std::move(change)] { fn(change); }));
  }
  gui::Block framed(gui::Element field) const {
    return ui_kit::primitives::text_field_frame(pal, pal.border, std::move(field));
  }

  gui::Element runs() const {
    gui::Block c = chips();
    // The selected chip is found by comparing whole presets. A stored preset equal to none of the
    // built-in ones leaves this row without a selection, and saving then keeps that preset.
    for (const AgentPreset& p : AgentPreset::built_in()) {
      const std::string label(p.label());
      c.child(choice(fmt::format("as-agent-{}", label), label, sheet.preset == p,
                     [p](AgentSheet& s) { s.choose_program(p); }));
    }
    return row("Runs").child(std::move(c));
  }
  gui::Element run_on() const {
    gui::Block c = chips();
    c.child(choice("as-run-on-This PC", "This PC", !sheet.host, [](AgentSheet& s) { s.choose_host(std::nullopt); }));
    for (const std::string& key : facts.machines) {
      // An empty optional equals no string, so with no host set the first chip alone is selected.
      // A stored host missing from facts.machines selects nothing here but stays in the sheet.
      c.child(choice(fmt::format("as-run-on-{}", key), key, sheet.host == key,
                     [key](AgentSheet& s) { s.choose_host(key); }));
    }
    return row("Run on").child(std::move(c));
  }
  gui::Element roles() const {
    gui::Block c = chips();
    c.child(choice("as-role-none", "No role", !sheet.role, [](AgentSheet& s) { s.choose_role(std::nullopt); }));
    for (const std::string& name : facts.roles) {
      c.child(choice(fmt::format("as-role-{}", name), name, sheet.role == name,
                     [name](AgentSheet& s) { s.choose_role(name); }));
    }
    return row("Role").child(std::move(c));
  }
  gui::Element models() const {
    gui::Block c = chips();
    c.child(
        choice("as-model-default", "Agent default", !sheet.model, [](AgentSheet& s) { s.choose_model(std::nullopt); }));
    // A stored model that is no longer offered has no chip, yet it remains in the sheet and is
    // saved again unless another choice is made.
    for (const std::string& name : facts.models) {
      c.child(choice(fmt::format("as-model-{}", name), name, sheet.model == name,
                     [name](AgentSheet& s) { s.choose_model(name); }));
    }
    return row("Model").child(std::move(c));
  }
  // One way to hold an account is enough: a configuration folder, an API key or a base URL in the
  // manifest. Without a manifest the account row is left out.
  bool has_accounts() const {
    if (facts.manifest == nullptr) return false;
    const auto& a = facts.manifest->account;
    return !a.config_dir.empty() || a.api_key.has_value() || a.base_url.has_value();
  }
  gui::Element accounts() const {
    gui::Block c = chips();
    c.child(choice("as-account-none", "This computer's sign-in", !sheet.account,
                   [](AgentSheet& s) { s.choose_account(std::nullopt); }));
    for (const auto& account : facts.accounts) {
      c.child(choice(fmt::format("as-account-{}", account.id), account.label, sheet.account == account.id,
                     [id = account.id](AgentSheet& s) { s.choose_account(id); }));
    }
    return row("Account").child(std::move(c));
  }
  gui::Element options() const {
    gui::Block c = chips();
    c.child(choice("as-skip", "Skip permission prompts", sheet.skip_permissions,
                   [](AgentSheet& s) { s.toggle_skip_permissions(); }));
    c.child(
        choice("as-orchestrator", "Orchestrator", sheet.orchestrator, [](AgentSheet& s) { s.toggle_orchestrator(); }));
    gui::Block r = row("Options");
    r.child(std::move(c));
    // Follows the sheet's current value instead of the stored one, so the warning appears before
    // anything is saved.
    if (sheet.skip_permissions) {
      r.child(gui::block()
                  .id("agent-skip-warning")
                  .child(small_text("Skipping permission prompts lets the agent act without asking. Prefer a sandbox "
                                    "(.korvale/layers.toml).",
                                    ui_kit::CAPTION, pal.warning_fill)));
    }
    return r;
  }
  gui::Element arguments(gui::Element field) const {
    return row("Extra arguments")
        .child(framed(std::move(field)))
        .child(small_text("Saved with the canvas: never put keys or tokens here.", ui_kit::CAPTION, pal.text_faint));
  }
  // The finder reads transcript files of this computer, so it is left out for a remote canvas as
  // well as for programs without a transcript kind.
  bool finder_offered() const { return transcript_kind(sheet.preset).has_value() && !facts.remote_canvas; }
  gui::Element finder(gui::Element filter) const {
    gui::Block box;
    box.column().gap(6);
    // No value means that no search has finished; an empty list means that one finished and found
    // nothing. Only the first case shows the button, which is disabled while a search is under way
    // so that a second click starts no other.
    if (!sheet.sessions) {
      auto find = controls.find;
      box.child(button::button("as-find-sessions", sheet.looking ? "Looking…" : "Find a session of this project…", pal)
                    .name("Find a session")
                    .disabled(sheet.looking)
                    .on_click([find](const gui::ClickEvent&, gui::Window&, gui::App& app) { find(app); }));
      return box;
    }
    box.child(framed(std::move(filter)));
    // The filter runs over the whole result before the list is cut to kListed rows, so typing can
    // bring up a session that was beyond the cut.
    const std::vector<SessionSummary> shown = filter_sessions(*sheet.sessions, sheet.filter_text);
    gui::Block list;
    list.id("as-sessions").column().gap(4).child(small_text("Sessions of this project", ui_kit::LABEL, pal.text_faint));
    // Two causes of an empty list get different texts: the search found nothing, or the filter
    // excluded what it found.
    if (shown.empty()) {
      list.child(small_text(
          sheet.sessions->empty() ? "No sessions of this agent ran in this project's folder." : "No session matches.",
          ui_kit::BODY, pal.text_muted));
    }
    for (size_t i = 0; i < shown.size() && i < kListed; ++i) {
      const SessionSummary& s = shown[i];
      const std::string prompt = s.first_prompt.empty() ? "(no prompt)" : s.first_prompt;
      const std::string age = ago(s.time_ms, facts.now_ms);
      auto pick = controls.pick;
      gui::Block item;
      // The element id is the row's position, which can stand for another session after filtering.
      // The click therefore captures the session's own id. The caption shows the first eight bytes
      // of that id, or the whole id when it is shorter.
      item.id(fmt::format("as-session-{}", i))
          .role(gui::Role::Button, fmt::format("{}, {}", prompt, age))
          .column()
          .padding(6)
          .radius(6)
          .cursor(gui::CursorStyle::PointingHand)
          .hover([c = ui_kit::color(pal.hover)](gui::PaintRefinement& r) { r.background = gui::Background::solid(c); })
          .on_click([pick, id = s.id](const gui::ClickEvent&, gui::Window&, gui::App& app) { pick(id, app); })
          .child(gui::block().truncate().child(small_text(prompt, ui_kit::BODY, pal.text)))
          .child(small_text(fmt::format("{} · {}", age, s.id.substr(0, 8)), ui_kit::CAPTION, pal.text_faint));
      list.child(std::move(item));
    }
    // Counts what the cut left out: with three more matches than kListed the line reads "and 3
    // more; filter to narrow".
    if (shown.size() > kListed) {
      list.child(small_text(fmt::format("and {} more; filter to narrow", shown.size() - kListed), ui_kit::CAPTION,
                            pal.text_faint));
    }
    box.child(std::move(list));
    return box;
  }
  gui::Element session(gui::Element field, gui::Element filter) const {
    const auto& stored = facts.node->agent_session;
    // Both levels can be missing: a node without a session, and a session without an id. The line
    // shows what the node has stored, so an id just picked or typed appears in the field below and
    // not here until it is saved.
    const bool has_id = stored && stored->id;
    const std::string line = has_id ? fmt::format("Session {}", *stored->id) : "No session yet";
    gui::Block top;
    top.row().gap(8).items_center().child(gui::block()
                                              .id("as-session-id")
                                              .role(gui::Role::None, line)
                                              .truncate()
                                              .flex_1()
                                              .child(small_text(line, ui_kit::BODY, pal.text_secondary)));
    if (has_id) {
      auto copy = controls.copy_session;
      top.child(button::button("as-session-copy", "Copy", pal)
                    .size(ui_kit::ButtonSize::Small)
                    .on_click([copy](const gui::ClickEvent&, gui::Window&, gui::App& app) { copy(app); }));
    }
    gui::Block r = row("Session");
    r.child(std::move(top)).child(framed(std::move(field)));
    // The filter field is used only when the finder is offered and a search has finished;
    // otherwise the element passed in is dropped.
    if (finder_offered()) r.child(finder(std::move(filter)));
    r.child(small_text("Paste a session id to resume that conversation at the next start.", ui_kit::CAPTION,
                       pal.text_faint));
    return r;
  }
  gui::Element footer() const {
    auto cancel = controls.cancel;
    auto save = controls.save;
    gui::Block buttons;
    buttons.row().justify_end().gap(8);
    buttons.child(button::button("as-cancel", "Cancel", pal).on_click(on([cancel] { cancel(); })));
    // The flag tells the one save callback whether a restart was asked for: false here, true for
    // the button below.
    buttons.child(button::button("as-save", "Save", pal).on_click(on([save] { save(false); })));
    buttons.child(button::button("as-save-restart", "Save and restart", pal)
                      .variant(ui_tokens::ControlVariant::Primary)
                      .on_click(on([save] { save(true); })));
    gui::Block foot;
    foot.column().gap(8).child(std::move(buttons));
    // Shows refusals from a save as well as notices such as the one that pick_session sets.
    if (sheet.message) {
      foot.child(gui::block().id("as-message").child(small_text(*sheet.message, ui_kit::BODY, pal.text_muted)));
    }
    return foot;
  }
};

}  // namespace

// Rounds down at each step: 119 seconds read "1 min ago". Hours run up to 48, so 47 hours 59
// minutes read "47 h ago" and the day form starts at "2 days ago", with no singular needed. A time
// later than now, as after a clock change, is clamped to zero and reads "just now".
std::string ago(int64_t then_ms, int64_t now_ms) {
  const int64_t seconds = std::max<int64_t>(0, now_ms - then_ms) / 1000;
  if (seconds < 60) return "just now";
  if (seconds < 3600) return fmt::format("{} min ago", seconds / 60);
  if (seconds < 48 * 3600) return fmt::format("{} h ago", seconds / 3600);
  return fmt::format("{} days ago", seconds / 86400);
}

// Both facts.sheet and facts.node must be set, since they are dereferenced without a test. The
// fields come by value because each element is moved into its one place in the tree.
gui::Element sheet_view(const SheetFacts& facts, SheetFields fields, const SheetControls& controls) {
  const AgentSheet& sheet = *facts.sheet;
  const ui_tokens::Palette& pal = facts.palette;
  // Filled by position, so the order must match the members of Builder.
  const Builder b{facts, controls, sheet, pal};
  const std::string heading = fmt::format("Configure {}", facts.node->title);

  gui::Block body;
  // Its own height until the sheet meets its limit, then it scrolls: a
  // basis of zero would give it no height at all in a sheet sized by content.
  body.id("agent-sheet-body").column().gap(14).shrink().min_height(gui::Length::px(0)).overflow_y_scroll();
  body.child(b.row("Name").child(b.framed(std::move(fields.name))));
  body.child(b.runs());
  if (!facts.machines.empty()) body.child(b.run_on());
  // For a shell these rows are hidden and their field elements dropped, but the sheet keeps its
  // values; going back to an agent shows the kept role, options and texts again.
  if (!sheet.is_shell()) {
    body.child(b.roles());
    body.child(b.models());
    if (b.has_accounts()) body.child(b.accounts());
    body.child(b.options());
    body.child(b.arguments(std::move(fields.arguments)));
    body.child(b.session(std::move(fields.session), std::move(fields.filter)));
  }

  gui::Label title = gui::label(heading);
  ui_kit::role_style(title, ui_kit::TITLE);
  title.color(ui_kit::color(pal.text));
  gui::Block box = ui_kit::primitives::modal_card(pal, 520);
  // The heading and the footer sit outside the scrolling body, so the buttons stay in view when
  // the card reaches 90 percent of the height. Stopping the left press here keeps it from
  // travelling on to the elements around the card, such as the scrim.
  box.id("agent-sheet")
      .role(gui::Role::Dialog, heading)
      .key_context("Modal")
      .track_focus(fields.focus)
      .occlude()
      .on_mouse_down(gui::MouseButton::Left,
                     [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) { w.stop_propagation(); })
      .max_height(gui::Length::percent(90))
      .child(gui::block().role(gui::Role::Heading, heading).child(std::move(title)))
      .child(std::move(body))
      .child(b.footer());

  // Has to come before the next line, which moves the box into the scrim.
  ui_kit::primitives::tab_navigation(box, fields.focus);
  return ui_kit::primitives::modal_scrim(pal, std::move(box));
}

}  // namespace korvale_desktop::canvas::agent_sheet
