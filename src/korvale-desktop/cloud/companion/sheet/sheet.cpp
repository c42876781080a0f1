/*
 * Draws the companion sheet from a new snapshot of the companion on each render, and turns its
 * buttons into calls on the companion. open() shows the sheet and starts a repeating watch, which
 * asks for a redraw when the pairings or their relay links differ from those drawn last and ends
 * itself once the sheet is gone. pair() and unpair() start a job and give it to when_done(), which
 * brings the outcome to the message line. Relay threads change the companion meanwhile, so the
 * snapshot copies what it needs and drawing works on the copy.
 */
#include "korvale-desktop/cloud/companion/sheet/sheet.h"

#include <utility>

#include <fmt/format.h>

#include "korvale-desktop/cloud/companion/sheet/ago.h"
#include "ui_kit/button.h"
#include "ui_kit/choice.h"
#include "ui_kit/color.h"
#include "ui_kit/modal.h"
#include "ui_kit/primitives.h"
#include "ui_kit/sheet_parts.h"

namespace korvale_desktop::cloud::companion {
namespace {

namespace button = ui_kit::primitives::button;
using Motion = ui_kit::motion::SheetState;

constexpr std::string_view kSheetId = "companion-sheet";
constexpr std::string_view kTitle = "Companion";
constexpr std::string_view kIntro =
    "See what your agents need from a phone or another browser, and approve or deny it there. Messages are "
    "end-to-end encrypted: the relay passes them on without being able to read them.";
constexpr std::string_view kEmpty =
    "Pair a phone or another browser to see what your agents need and answer it from there.";
constexpr float kWidth = 440;
constexpr float kSmall = 12;

// What one render shows of the companion, read under its lock once.
struct Seen {
  // False when the source gave no companion; the other fields then keep their defaults.
  bool loaded = false;
  bool pairing = false;
  // Why the companion is unavailable; while set, render() leaves out "Pair a device".
  std::optional<std::string> reason;
  std::vector<companion::PairingView> rows;
  // Each live pairing's session with the relay, as its own thread left it.
  std::map<std::string, companion_client::CloudRelayLink> links;
  std::optional<std::string> relay;
};

// Takes the mutex itself, so look() calls it before taking its own lock. The links are copied out,
// and nothing returned points into the shared state.
std::map<std::string, companion_client::CloudRelayLink> links_of(companion::Shared& shared) {
  std::map<std::string, companion_client::CloudRelayLink> links;
  std::lock_guard lock(shared.mutex);
  for (const companion::Live& live : shared.value.lives) links.emplace(live.meta.id, live.client.link());
  return links;
}

// Rows and links are read in separate steps, so a pairing made or removed in between can be in one
// and not in the other. A row without a link is therefore a normal case, which status_text() has
// words for.
Seen look(const std::shared_ptr<companion::Shared>& shared) {
  Seen seen;
  if (!shared) return seen;
  seen.loaded = true;
  seen.reason = companion::unavailable(*shared);
  seen.rows = companion::pairings(*shared);
  seen.links = links_of(*shared);
  std::lock_guard lock(shared->mutex);
  seen.pairing = shared->value.pairing_in_progress;
  seen.relay = shared->value.relay;
  return seen;
}

// Joins the names with commas, as in "Phone, Tablet". A pairing that knows no device name yet gets
// words of its own, so its row is never blank.
std::string devices_text(const companion::PairingView& row) {
  if (row.devices.empty()) return "not opened yet";
  std::string out;
  for (const auto& d : row.devices) out += (out.empty() ? "" : ", ") + d;
  return out;
}

// A pairing whose session has not reached the relay says so, and is never
// called merely offline: its devices cannot reach this computer at all.
std::string status_text(uint32_t peers, const std::optional<companion_client::CloudRelayLink>& link) {
  // Comes before the peer count: a link that has not joined reports the relay's state even if
  // `peers` is 2. Without a failure it is still on its first words, "reaching the relay…".
  if (link && !link->joined) return link->failure ? "the relay cannot be reached" : "reaching the relay…";
  if (!link) return "not connected yet";
  if (peers == 0) return "no device has it open now";
  return fmt::format("{} open now", peers);
}

// What the user can do about a relay this computer does not reach.
std::optional<std::string> unreached_text(const Seen& seen) {
  // The first failed link in id order speaks for the rest, so several failures still make one
  // paragraph. A link that has not joined but has no failure yet is passed over.
  for (const auto& [id, link] : seen.links) {
    if (link.joined || !link.failure) continue;
    return fmt::format(
        "This computer cannot reach the relay{} ({}), so paired devices cannot reach it either. Check that it is "
        "online and that nothing blocks the relay's address; Korvale keeps trying and says here when it is reached.",
        seen.relay ? " at " + *seen.relay : std::string(), *link.failure);
  }
  return std::nullopt;
}

gui::Block labelled(std::string id, std::string text, float size, ui_tokens::Color colour) {
  return ui_kit::primitives::text_line(std::move(id), std::move(text), size, colour);
}

// The QR code: white, and a black square for every dark module.
gui::Block qr_box(const NewPairing& pairing) {
  // The side follows from the module count: 25 modules give 4 * 25 + 2 * 16 = 132 pixels.
  const float side = qr_side(pairing.width);
  // The second callback does the painting. It holds its own copies of the modules and the width,
  // so it does not depend on `pairing`, which the sheet may reset.
  gui::Block box = gui::canvas([](gui::Bounds, gui::Window&, gui::App&) {},
                               [modules = pairing.modules, width = pairing.width](gui::Bounds b, gui::Window& w,
                                                                                 gui::App&) {
                                 // The white goes down first and over the whole box, quiet zone
                                 // included, so the code has its light border whatever the
                                 // palette; light modules then need no drawing.
                                 w.paint_quad({.bounds = b, .background = gui::Background::solid(gui::white())});
                                 for (uint32_t row = 0; row < width; ++row) {
                                   for (uint32_t col = 0; col < width; ++col) {
                                     if (!modules[static_cast<size_t>(row) * width + col]) continue;
                                     // Column 2 starts 16 + 4 * 2 = 24 pixels from the left edge,
                                     // past the quiet zone.
                                     const gui::Bounds module{
                                         {b.left() + kQuietPx + kModulePx * static_cast<float>(col),
                                          b.top() + kQuietPx + kModulePx * static_cast<float>(row)},
                                         {kModulePx, kModulePx}};
                                     w.paint_quad({.bounds = module,
                                                   .background = gui::Background::solid(gui::black())});
                                   }
                                 }
                               });
  box.id("companion-qr").role(gui::Role::Image, "QR code of the pairing link").width(side).height(side).flex_none();
  return box;
}

}  // namespace

CompanionSheet::CompanionSheet(Cx& cx, const ui_tokens::Palette& p, Source source, companion::AuditSink audit)
    : focus(cx.focus_handle()), palette(p), source_(std::move(source)), audit_(std::move(audit)) {}

// Forgets an unpair press left from the last showing, so the first press after opening only asks
// again. The message line starts with the reason the companion is unavailable, or empty.
void CompanionSheet::open(Cx& cx) {
  motion.open();
  confirm_unpair.reset();
  auto shared = source_();
  message = shared ? companion::unavailable(*shared) : std::nullopt;
  // Focusing needs the window, which is not at hand here; the next render() does it.
  focus_pending_ = true;
  // A sheet opened again before the last tick saw it gone still has its watch; a second one would
  // double the ticks.
  if (!watching_) watch(cx);
  cx.notify();
}

// Each tick sets the next one, so one timer at most is pending for the sheet.
void CompanionSheet::watch(Cx& cx) {
  watching_ = true;
  cx.spawn_after(kWatchEvery, [](CompanionSheet& s, Cx& c) {
    // A sheet that is still leaving is watched on. Clearing the flag is what lets a later open()
    // start the watch again.
    if (s.motion.state == Motion::Gone) {
      s.watching_ = false;
      return;
    }
    // Devices come and go on the relay threads and reach the companion in
    // the canvas's tick, which redraws no sheet: a row that changed since
    // this sheet drew it is drawn again.
    auto shared = s.source_();
    // render() stores what it drew in shown_rows_ and shown_links_; without that, this would ask
    // for a redraw at every tick.
    if (shared && (companion::pairings(*shared) != s.shown_rows_ || links_of(*shared) != s.shown_links_)) c.notify();
    s.watch(c);
  }).detach();
}

// The callback drops the new link and its QR code. open() does not clear them, so this is what
// keeps them from the next showing.
void CompanionSheet::close(Cx& cx) {
  motion.dismiss_and_forget(cx, [](CompanionSheet& s) -> ui_kit::motion::Sheet& { return s.motion; },
                            [](CompanionSheet& s, Cx&) { s.new_pairing.reset(); });
}

// Takes Escape alone and stops it there, so that nothing further out acts on the same press; other
// keys pass on.
void CompanionSheet::key_down(const gui::KeyDownEvent& event, gui::Window& window, Cx& cx) {
  if (event.keystroke.key != "escape") return;
  close(cx);
  window.stop_propagation();
}

void CompanionSheet::pair(Cx& cx) {
  confirm_unpair.reset();
  // Runs only on success; a refusal or an error reaches the message line through when_done(). The
  // link is encoded before it is moved into new_pairing.
  when_done(companion::pair(source_(), audit_), [](CompanionSheet& s, std::string link) {
    if (auto code = encode_qr(link)) {
      s.new_pairing = NewPairing{std::move(link), std::move(code->modules), code->width};
      s.message = std::string(kPaired);
    } else {
      // Too long for any QR code: the pairing is made, but it cannot be
      // shown.
      s.new_pairing.reset();
      s.message = std::string(kTooLongForQr);
    }
  }, cx);
}

void CompanionSheet::unpair(const std::string& id, Cx& cx) {
  // The first press arms this pairing and the second unpairs it. Pressing "Unpair" on A and then
  // on B only moves the question to B, since one id is kept.
  if (confirm_unpair != id) {
    confirm_unpair = id;
    cx.notify();
    return;
  }
  confirm_unpair.reset();
  when_done(companion::unpair(source_(), id, audit_), [](CompanionSheet& s) {
    // Goes whichever pairing was unpaired: NewPairing holds no id to tell whether the link shown
    // was this one's.
    s.new_pairing.reset();
    s.message = std::string(kUnpaired);
  }, cx);
}

void CompanionSheet::copy_link(Cx& cx) {
  if (!new_pairing) return;
  cx.app().write_clipboard(gui::ClipboardItem{new_pairing->link, {}, std::nullopt});
  message = std::string(kCopied);
  cx.notify();
}

void CompanionSheet::flip_prompts(const std::string& id, bool was, Cx& cx) {
  if (auto shared = source_()) companion::set_allow_prompts(*shared, id, was);
  cx.notify();
}

gui::Element CompanionSheet::render(gui::Window& window, Cx& cx) {
  if (motion.state == Motion::Gone) return gui::block();
  // Reads and clears the flag in one step, so focus is taken once per open() and later redraws
  // leave it where the user put it.
  if (std::exchange(focus_pending_, false)) window.focus(focus);
  // Click handlers outlive this render, so those given to `on` get the sheet as an argument and
  // capture row ids by value, never `seen` or a row.
  const auto on = [&](std::function<void(CompanionSheet&, Cx&)> fn) {
    return cx.listener([fn = std::move(fn)](CompanionSheet& s, const gui::ClickEvent&, gui::Window&, Cx& c) {
      fn(s, c);
    });
  };
  // One snapshot serves the whole render, and the copies below are what watch() compares with.
  const Seen seen = look(source_());
  shown_rows_ = seen.rows;
  shown_links_ = seen.links;
  size_t paragraph = 0;
  // Numbers the plain paragraphs in drawing order, which keeps their ids distinct: the intro is
  // companion-text0, the first row's line companion-text1.
  const auto next_text = [&] { return fmt::format("companion-text{}", paragraph++); };

  gui::Block sheet = ui_kit::primitives::sheet_card(palette, {.id = std::string(kSheetId),
                                                              .title = std::string(kTitle),
                                                              .key_context = "CompanionSheet",
                                                              .focus = focus,
                                                              .width = kWidth});
  sheet
      .on_key_down(cx.listener(
          [](CompanionSheet& s, const gui::KeyDownEvent& e, gui::Window& w, Cx& c) { s.key_down(e, w, c); }))
      .gap(12);
  sheet.child(ui_kit::primitives::sheet_title(palette, "companion-title", std::string(kTitle)));
  sheet.child(labelled(next_text(), std::string(kIntro), kSmall, palette.text));

  // The link takes the place of the empty hint, even if the snapshot has no rows yet.
  if (new_pairing) {
    sheet.child(qr_box(*new_pairing));
    gui::Block link_row;
    link_row.row().flex_none().gap(8).items_center();
    gui::Block link;
    link.id("companion-link").role(gui::Role::Label, new_pairing->link).flex_1().truncate().text_size(kSmall);
    link.child(new_pairing->link);
    link_row.child(std::move(link));
    link_row.child(button::button("companion-copy", "Copy link", palette)
                       .variant(ui_tokens::ControlVariant::Secondary)
                       .on_click(on([](CompanionSheet& s, Cx& c) { s.copy_link(c); })));
    sheet.child(std::move(link_row));
  } else if (seen.rows.empty()) {
    sheet.child(ui_kit::primitives::empty_state::EmptyState{.id = "companion-empty",
                                                            .icon = ui_kit::icon::Icon::Share,
                                                            .title = std::nullopt,
                                                            .message = std::string(kEmpty),
                                                            .action = std::nullopt,
                                                            .palette = palette}
                    .render());
  }

  gui::Block list;
  list.id("companion-pairings").role(gui::Role::List, "Paired devices").column().flex_none().gap(8);
  for (const auto& row : seen.rows) {
    const std::string devices = devices_text(row);
    const std::string made = ago(row.created_ms);
    const auto link = seen.links.find(row.id);
    const std::string status =
        status_text(row.peers, link == seen.links.end() ? std::nullopt : std::optional(link->second));
    gui::Block item;
    // The row's spoken name gathers what its two lines show, as in "Phone, paired 5 min ago, 1
    // open now".
    item.id("pairing-" + row.id)
        .role(gui::Role::ListItem, fmt::format("{}, paired {}, {}", devices, made, status))
        .column()
        .flex_none()
        .gap(4);
    gui::Block first;
    first.flex_none().truncate().text_size(kSmall).text_color(ui_kit::color(palette.text)).child(devices);
    item.child(std::move(first));
    item.child(labelled(next_text(), fmt::format("Paired {} · {}", made, status), kSmall, palette.text_muted));
    gui::Block controls;
    controls.row().flex_none().gap(8).items_center();
    controls.child(ui_kit::primitives::choice::choice("pairing-prompts-" + row.id, "May send prompts", palette)
                       .name("Let this device send prompts")
                       .checked(row.allow_prompts)
                       .on_click(on([id = row.id, was = row.allow_prompts](CompanionSheet& s, Cx& c) {
                         s.flip_prompts(id, was, c);
                       })));
    // The label replaces the button while the job runs, so the sheet offers no second unpairing of
    // the same row.
    if (row.unpairing) {
      controls.child(labelled("pairing-unpairing-" + row.id, "Unpairing…", kSmall, palette.text_muted));
    } else {
      // confirm_unpair holds one id, so at most one row shows the danger button.
      const bool armed = confirm_unpair == row.id;
      controls.child(button::button("pairing-unpair-" + row.id, armed ? "Unpair it" : "Unpair", palette)
                         .variant(armed ? ui_tokens::ControlVariant::Danger : ui_tokens::ControlVariant::Secondary)
                         .on_click(on([id = row.id](CompanionSheet& s, Cx& c) { s.unpair(id, c); })));
    }
    item.child(std::move(controls));
    list.child(std::move(item));
  }
  sheet.child(std::move(list));
  if (const auto unreached = unreached_text(seen)) {
    gui::Block line;
    line.id("companion-unreached").role(gui::Role::Status, *unreached).flex_none().text_size(kSmall).text_color(
        ui_kit::color(palette.text));
    line.child(*unreached);
    sheet.child(std::move(line));
  }

  if (seen.loaded && seen.pairing) sheet.child(labelled("companion-pairing", "Pairing…", kSmall, palette.text_muted));

  gui::Block buttons;
  buttons.row().flex_none().justify_end().gap(8);
  buttons.child(button::button("companion-close", "Close", palette)
                    .variant(ui_tokens::ControlVariant::Secondary)
                    .on_click(on([](CompanionSheet& s, Cx& c) { s.close(c); })));
  // Offered also while there is no companion; once there is one, hidden during a pairing or while
  // a reason stands against it.
  if (!seen.loaded || (!seen.pairing && !seen.reason)) {
    buttons.child(button::button("companion-pair", "Pair a device", palette)
                      .variant(ui_tokens::ControlVariant::Primary)
                      .on_click(on([](CompanionSheet& s, Cx& c) { s.pair(c); })));
  }
  sheet.child(std::move(buttons));

  if (message) {
    gui::Block line;
    line.id("companion-message").role(gui::Role::Status, *message).flex_none().text_size(kSmall).text_color(
        ui_kit::color(palette.text));
    line.child(*message);
    sheet.child(std::move(line));
  }

  // A leaving sheet is still drawn in full, so that its motion has something to show; only a gone
  // one renders as an empty block.
  gui::Element card = ui_kit::motion::sheet_motion(window, std::move(sheet), std::string(kSheetId),
                                                   motion.state == Motion::Leaving);
  return ui_kit::primitives::modal_scrim(palette, std::move(card));
}

}  // namespace korvale_desktop::cloud::companion
