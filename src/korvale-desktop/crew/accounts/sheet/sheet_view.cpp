// What the accounts sheet draws, top to bottom: the title; the intro, the
// accounts (or the empty state), the removal prompt and the add form's
// fields, which scroll when the window is short; the form's buttons or the
// closed-sheet footer; and the message line. The store is read once a
// frame, under its lock for the copy only.
#include <fmt/format.h>

#include <algorithm>

#include "agents/accounts/credential_text.h"
#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/accounts/sheet/form.h"
#include "korvale-desktop/crew/accounts/sheet/sheet.h"
#include "ui_kit/button.h"
#include "ui_kit/chip.h"
#include "ui_kit/choice.h"
#include "ui_kit/color.h"
#include "ui_kit/modal.h"
#include "ui_kit/primitives.h"
#include "ui_kit/sheet_parts.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::crew::accounts {

namespace {

namespace button = ui_kit::primitives::button;
namespace chip = ui_kit::primitives::chip;
namespace choice = ui_kit::primitives::choice;
using agents::accounts::AgentAccount;
using Cx = AccountsSheet::Cx;

// render gives this one id to both the card and the motion wrapped round it.
constexpr std::string_view kSheetId = "agent-accounts-sheet";
// Also the accessible name of the card and of the list of accounts, not just the heading drawn at
// the top.
constexpr std::string_view kTitle = "Agent accounts";
// "Another endpoint", as the kinds' choice calls it, said in words a
// newcomer knows.
constexpr std::string_view kIntro =
    "Run an agent on another login: its own folder (sign in there once), a pool of API keys taken in turn, or an "
    "API endpoint of your own, such as a proxy or another provider. Keys and tokens stay in the system keychain.";
// Shown both for a store without accounts and for one that has not loaded yet.
constexpr std::string_view kEmpty =
    "Agents use this computer's sign-in. Add an account to run one on a login, a pool of keys or an endpoint of "
    "its own.";
constexpr std::string_view kOwnFolderHint =
    "Start an agent on this account and sign in there once; its login and history stay in the account's folder.";
// Beside the endpoint's fields, where the sheet may have scrolled the intro
// out of sight.
constexpr std::string_view kEndpointHint =
    "The agent sends its requests to this address instead of its provider's own, such as a proxy or another "
    "provider that speaks its API, and signs in there with the token.";
constexpr ui_kit::TextRole kCaption{12, 1.4f, 600, ui_kit::Family::Sans};
constexpr float kSmall = 12;
// Never closer than this to the window's edges.
constexpr float kWindowMargin = 48;
constexpr float kFade = 28;

// The layout shares a shortfall of height among every item of a column, so
// each item of the sheet's columns keeps its own height: the panel scrolls
// what does not fit instead.
struct Column {
  gui::Block block;
  // How many items the column holds. body scrolls to item count - 1, so this has to match the
  // block's children one for one: add items through child, not on block directly.
  std::size_t count = 0;
  explicit Column(float gap) { block.column().flex_none().gap(gap); }
  // Wraps the element in a full-width block of its own, so one call makes exactly one item,
  // whatever the element holds.
  void child(gui::Element e) {
    block.child(gui::block().column().w_full().flex_none().child(std::move(e)));
    ++count;
  }
};

// One frame's drawing: numbers the hints and captions as it goes.
struct Draw {
  // The references point at the sheet and at locals of body, so a Draw lives no longer than the
  // frame that made it. Click handlers run after that: they capture ids, presets and kinds by
  // value and are handed the sheet when they run, and must not capture the Draw itself.
  AccountsSheet& sheet;
  Cx& cx;
  const ui_tokens::Palette& pal;
  const accounts::Snapshot& store;
  const std::vector<model::node::AgentPreset>& presets;
  // Hint ids are plain numbers in drawing order: the intro is "0", and the endpoint hint is "1",
  // or "2" when the removal prompt stands before it.
  int hints = 0;
  int captions = 0;

  // Turns a function of the sheet into a click handler. The listener supplies the sheet and a
  // context at the click; the event and the window are dropped, as no button here needs them.
  gui::ClickHandler on(std::function<void(AccountsSheet&, Cx&)> fn) const {
    return cx.listener(
        [fn = std::move(fn)](AccountsSheet& s, const gui::ClickEvent&, gui::Window&, Cx& c) { fn(s, c); });
  }

  gui::Block small(std::string text, ui_tokens::Color colour) const {
    gui::Block b;
    b.text_size(kSmall).text_color(ui_kit::color(colour)).child(std::move(text));
    return b;
  }
  // Draws small text that also carries itself as its accessible label. The text is copied into the
  // block first and moved into the label last; the other way round, small would get a moved-from
  // string.
  gui::Element hint(std::string text, ui_tokens::Color colour) {
    gui::Block b = small(text, colour);
    b.id(std::to_string(hints++)).role(gui::Role::Label, std::move(text));
    return b;
  }
  // A heading of level 3 for assistive technology, numbered like the hints. The text is used
  // twice, once captured by the access callback and once as the child that is drawn, so neither
  // use may move it away from the other.
  gui::Element caption(std::string text) {
    gui::Block b;
    b.id(fmt::format("acct-caption-{}", captions++))
        .access([text](gui::AccessInfo& a) {
          a.role = gui::Role::Heading;
          a.name = text;
          a.level = 3;
        })
        .padding(gui::Edges{4, 0, 0, 0})
        .text_color(ui_kit::color(pal.text_secondary))
        .child(text);
    ui_kit::role_style(b, kCaption);
    return b;
  }
  // Small text with the Status role, standing where a button would be while a job runs. The caller
  // gives the id, since several accounts may be under removal at once and each needs its own.
  gui::Element status(std::string id, std::string text, ui_tokens::Color colour) const {
    gui::Block b = small(text, colour);
    b.id(std::move(id)).role(gui::Role::Status, std::move(text)).flex_none();
    return b;
  }
  // The empty row both footers start from, packed to the right: the child added last ends up
  // rightmost, which is where the primary button goes.
  gui::Block footer() const {
    gui::Block row;
    row.row().justify_end().items_center().gap(8).padding(gui::Edges{4, 0, 0, 0});
    return row;
  }
  gui::Element field_box(const gui::Handle<AccountsSheet::TextField>& field) const {
    return ui_kit::primitives::text_field_frame(pal, pal.border, gui::view(field));
  }

  gui::Element title() const {
    return ui_kit::primitives::sheet_title(pal, "acct-title", std::string(kTitle)).padding(gui::Edges{0, 0, 8, 0});
  }

  // One account: its label over a fainter line with agent and credential, then the removal button
  // or its progress. Ids are built from the account's id, so an account "a1" gives "acct-a1" and
  // "acct-remove-a1", and two accounts with the same label stay apart.
  gui::Element row(const AgentAccount& account) const {
    const std::string agent = agent_label(presets, account.preset);
    const std::string described = agents::accounts::describe(account.credential);
    gui::Block texts;
    // Without a minimum width of 0 the texts would not shrink below their content, and a long
    // label would push the button out of the row instead of being truncated.
    texts.column().flex_1().min_width(gui::Length::px(0));
    texts.child(gui::block().flex_none().truncate().text_color(ui_kit::color(pal.text)).child(account.label));
    texts.child(small(fmt::format("{} · {}", agent, described), pal.text_faint).flex_none().truncate());

    gui::Block r;
    r.id(fmt::format("acct-{}", account.id))
        .role(gui::Role::ListItem, fmt::format("{}, {}, {}", account.label, agent, described))
        .row()
        .flex_none()
        .items_center()
        .padding(8)
        .gap(8)
        .border(1, ui_kit::color(pal.border))
        .radius(ui_tokens::radii().md)
        .child(std::move(texts));
    // While the store removes this account the button gives way to the status text, so the removal
    // cannot be asked for a second time from here.
    if (store.removing.contains(account.id)) {
      r.child(status(fmt::format("acct-removing-{}", account.id), "Removing…", pal.text_muted));
    } else {
      // The pending removal is optional; when there is none it equals no id and no row is armed.
      // Armed or not, the button calls the same remove with the same id, and the sheet decides
      // what the click means.
      const bool armed = sheet.pending_removal == account.id;
      r.child(button::button(fmt::format("acct-remove-{}", account.id), armed ? "Remove it" : "Remove", pal)
                  .variant(armed ? ui_tokens::ControlVariant::Danger : ui_tokens::ControlVariant::Secondary)
                  .on_click(on([id = account.id](AccountsSheet& s, Cx& c) { s.remove(id, c); })));
    }
    return r;
  }

  gui::Element accounts() const {
    if (!store.loaded || store.accounts.empty()) {
      return ui_kit::primitives::empty_state::EmptyState{.id = "agent-accounts-empty",
                                                         .icon = ui_kit::icon::Icon::Agent,
                                                         .title = std::nullopt,
                                                         .message = std::string(kEmpty),
                                                         .action = std::nullopt,
                                                         .palette = pal}
          .render();
    }
    gui::Block list;
    list.id("agent-accounts-list").role(gui::Role::List, std::string(kTitle)).column().flex_none().gap(4);
    for (const AgentAccount& account : store.accounts) list.child(row(account));
    return list;
  }

  // Finds the account of the pending removal in this frame's snapshot. The answer is null when
  // nothing is pending, and also when the pending id is no longer in the store, so the prompt goes
  // away with its account. The pointer leads into the snapshot and is good for this frame.
  const AgentAccount* armed() const {
    if (!sheet.pending_removal) return nullptr;
    for (const AgentAccount& account : store.accounts) {
      if (account.id == *sheet.pending_removal) return &account;
    }
    return nullptr;
  }

  // A wrapping row of chips under one accessible group name. That name repeats the caption above
  // the row, which is a separate element.
  gui::Element chips(const char* id, const char* label, std::vector<gui::Element> items) const {
    gui::Block group;
    group.id(id).role(gui::Role::Group, label).row().flex_wrap().gap(6).children(std::move(items));
    return group;
  }

  // Appends the add form to the sheet's scrolling column: the agent, the kind of sign-in, the
  // name, then what the chosen kind needs. The kind's own fields come last, which body relies on
  // when it scrolls the last item into view to reveal the form.
  void form(Column& body) {
    const manifests::Manifests manifests = sheet.manifests();
    body.child(caption("Agent"));
    std::vector<gui::Element> agents;
    for (const model::node::AgentPreset& p : presets) {
      const std::string label(p.label());
      // The preset is captured by value: the list it comes from is a local of body and is gone by
      // the time of a click. The label is part of the chip's id, so two presets with one label
      // would share an id.
      agents.push_back(chip::chip(fmt::format("acct-agent-{}", label), label, pal)
                           .selected(p == sheet.preset)
                           .on_click(on([p](AccountsSheet& s, Cx& c) { s.choose_agent(p, c); })));
    }
    body.child(chips("acct-agent-group", "Agent", std::move(agents)));

    body.child(caption("Signs in with"));
    std::vector<gui::Element> kinds;
    for (CredentialKind k : kKinds) {
      // A kind the chosen agent does not offer gets no chip at all, rather than a disabled one.
      // The switch below looks at sheet.kind alone, so the sheet has to keep that to a kind on
      // offer.
      if (!offers(manifests, sheet.preset, k)) continue;
      const std::string label(chip_label(k));
      kinds.push_back(chip::chip(fmt::format("acct-kind-{}", label), label, pal)
                          .selected(k == sheet.kind)
                          .on_click(on([k](AccountsSheet& s, Cx& c) { s.choose_kind(k, c); })));
    }
    body.child(chips("acct-kind-group", "Signs in with", std::move(kinds)));

    body.child(caption("Name"));
    body.child(field_box(sheet.name_field));
    // There is no default case: a kind added to the enum draws nothing below the name until it
    // gets a case here.
    switch (sheet.kind) {
      case CredentialKind::KeyPool:
        body.child(caption("API keys (one or more, separated by spaces)"));
        body.child(field_box(sheet.keys_field));
        body.child(choice::choice("acct-rotate", "Move to the next key when one reaches its limit", pal)
                       .checked(sheet.rotate_on_limit)
                       .on_click(on([](AccountsSheet& s, Cx& c) { s.toggle_rotation(c); })));
        break;
      case CredentialKind::Endpoint:
        body.child(hint(std::string(kEndpointHint), pal.text_faint));
        body.child(caption("Address (https://…)"));
        body.child(field_box(sheet.base_url_field));
        body.child(caption("Token"));
        body.child(field_box(sheet.token_field));
        break;
      case CredentialKind::OwnFolder:
        body.child(hint(std::string(kOwnFolderHint), pal.text_faint));
        break;
    }
  }

  gui::Element form_footer() const {
    gui::Block foot = footer();
    foot.child(button::button("acct-cancel", "Cancel", pal).on_click(on([](AccountsSheet& s, Cx& c) { s.cancel(c); })));
    // While the add job runs the status takes the place of Add, so the form cannot be saved twice;
    // Cancel stays available.
    if (store.adding) {
      foot.child(status("acct-adding", "Adding…", pal.text));
    } else {
      foot.child(button::button("acct-save", "Add", pal)
                     .variant(ui_tokens::ControlVariant::Primary)
                     .on_click(on([](AccountsSheet& s, Cx& c) { s.save(c); })));
    }
    return foot;
  }

  gui::Element closed_footer() const {
    gui::Block foot = footer();
    foot.child(button::button("acct-close", "Close", pal).on_click(on([](AccountsSheet& s, Cx& c) { s.close(c); })));
    foot.child(button::button("acct-add", "Add account", pal)
                   .variant(ui_tokens::ControlVariant::Primary)
                   .on_click(on([](AccountsSheet& s, Cx& c) { s.open_form(c); })));
    return foot;
  }
};

}  // namespace

// Draws the sheet from its current state: settles a pending focus request, builds the card, fills
// it through body, then wraps it in its motion and the scrim. A leaving sheet is still drawn in
// full so that it can animate out.
gui::Element AccountsSheet::render(gui::Window& window, Cx& cx) {
  // Comes before the focus request is taken, so a request made while the sheet is gone is kept for
  // the first frame that shows it.
  if (motion.state == ui_kit::motion::SheetState::Gone) return gui::block();
  // The exchange uses the request up. Left in place, it would pull the focus back on each frame
  // and the user could not move to another field.
  switch (std::exchange(focus_next_, FocusNext::Stay)) {
    case FocusNext::Sheet:
      window.focus(focus);
      break;
    case FocusNext::Name:
      window.focus(name_field.read(cx.app()).focus_handle);
      break;
    case FocusNext::Stay:
      break;
  }

  gui::Block panel = ui_kit::primitives::sheet_card(palette, {.id = std::string(kSheetId),
                                                              .title = std::string(kTitle),
                                                              .key_context = "AgentAccountsSheet",
                                                              .focus = focus,
                                                              .width = 460});
  // Escape goes to cancel, like the form's Cancel button, and stops there; other keys travel on.
  // The height limit follows the window: a window 800 high allows 752, and one below 48 gives 0
  // rather than a negative length.
  panel
      .on_key_down(cx.listener([](AccountsSheet& s, const gui::KeyDownEvent& e, gui::Window& w, Cx& c) {
        if (e.keystroke.key != "escape") return;
        s.cancel(c);
        w.stop_propagation();
      }))
      .max_height(gui::Length::px(std::max(window.size().height - kWindowMargin, 0.0f)));
  // The contents go in before the motion, which takes the panel over by move.
  body(panel, cx);
  panel = ui_kit::motion::sheet_motion(window, std::move(panel), std::string(kSheetId),
                                       motion.state == ui_kit::motion::SheetState::Leaving);
  return ui_kit::primitives::modal_scrim(palette, std::move(panel));
}

// The title, then what scrolls when the window is short (the intro, the
// accounts, the removal prompt, the form's fields), then the buttons and
// the message line, which stay in view: the form's Add is never below the
// sheet's edge. While more lies below, the scrolled part fades out at its
// bottom.
void AccountsSheet::body(gui::Block& panel, Cx& cx) {
  // With no store the sheet draws from an empty snapshot and so shows the empty state. Snapshot
  // and presets are locals declared ahead of the Draw, which refers to both.
  const accounts::Snapshot store = this->store ? this->store->snapshot() : accounts::Snapshot{};
  const std::vector<model::node::AgentPreset> presets = account_presets(manifests());
  Draw draw{*this, cx, palette, store, presets};

  panel.child(gui::block().flex_none().child(draw.title()));
  Column body(8);
  body.child(draw.hint(std::string(kIntro), palette.text_muted));
  body.child(draw.accounts());
  if (const AgentAccount* armed = draw.armed()) body.child(draw.hint(removal_prompt(*armed), palette.text_muted));
  if (form_open) draw.form(body);
  // The exchange stands first so that the request is spent even when the form is closed. It has to
  // follow draw.form, or count would miss the fields. With no removal prompt, an own-folder form
  // makes 9 items (the intro, the accounts, six for agent, kind and name, one hint), so item 8 is
  // scrolled to; a key pool makes 11, so item 10.
  if (std::exchange(reveal_form_, false) && form_open && body.count > 0) body_scroll.scroll_to_item(body.count - 1);
  // Column makes its block keep its full height; here that is undone. Shrinking with a minimum
  // height of 0 lets the block become shorter than its items, which is when it scrolls.
  body.block.shrink().min_height(gui::Length::px(0)).overflow_y_scroll(body_scroll);
  // A wrapper that does not scroll itself, so that the fade can be pinned to its bottom edge while
  // the items move beneath. It needs the same shrinking as the block inside, or it would hold the
  // full height open.
  gui::Block scrolled;
  scrolled.column().shrink().min_height(gui::Length::px(0)).child(std::move(body.block));
  // The 1 is slack for fractional offsets: at 99.5 of 100 the end counts as reached and there is
  // no fade, while at 40 of 100 it shows.
  if (body_scroll.offset().y + 1 < body_scroll.max_offset().y) {
    // Runs from the overlay colour at zero alpha down to the same colour in full, so the items
    // seem to sink into the panel.
    const gui::Hsla fade = ui_kit::color(palette.overlay);
    scrolled.child(gui::block().absolute().left(0).right(0).bottom(0).height(kFade).background(
        gui::Background::gradient(180, fade.with_alpha(0), fade)));
  }
  panel.child(std::move(scrolled));
  panel.child(gui::block().flex_none().child(form_open ? draw.form_footer() : draw.closed_footer()));
  if (message) {
    // The message is copied into the line and again into its Status role, so the text shown and
    // the text announced are the same.
    gui::Block line = draw.small(*message, palette.text_muted);
    line.id("acct-message").role(gui::Role::Status, *message).padding(gui::Edges{8, 0, 0, 0});
    panel.child(std::move(line));
  }
}

}  // namespace korvale_desktop::crew::accounts
