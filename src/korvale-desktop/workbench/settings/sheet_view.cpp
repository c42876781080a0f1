// What the settings sheet draws: the card over the window, its title, the
// sections from the data folder down to the buttons to other sheets, the
// message line and "Close". The settings are read afresh on every frame.
#include <fmt/format.h>

#include "bridge_net/codex_linux.h"
#include "korvale-desktop/workbench/settings/service_line.h"
#include "korvale-desktop/workbench/settings/sheet.h"
#include "korvale-desktop/workbench/settings/size_text.h"
#include "korvale-desktop/workbench/settings/swatches.h"
#include "platform/text/utf8.h"
#include "ui_kit/button.h"
#include "ui_kit/choice.h"
#include "ui_kit/color.h"
#include "ui_kit/modal.h"
#include "ui_kit/primitives.h"
#include "ui_kit/sheet_parts.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::workbench::settings {

namespace {

namespace button = ui_kit::primitives::button;
namespace choice = ui_kit::primitives::choice;
using model::node::NoteTextSize;
using ui_kit::primitives::section_heading::SectionHeading;
using Cx = SettingsSheet::Cx;

constexpr std::string_view kSheetId = "settings-sheet";
constexpr std::string_view kTitle = "Settings";
// The one placeholder takes the chosen folder in move_part, which passes this text through
// fmt::runtime. That skips the check at compile time, so a second placeholder would fail only when
// the question is drawn.
constexpr std::string_view kMoveQuestion =
    "Move the data to {}? Korvale closes, copies it, checks the copy and opens again. Running terminals stop; "
    "agents' conversations can be resumed. The old copy is deleted once the new one works.";
constexpr std::string_view kCodexLine =
    "Codex terminals reach Korvale's bridge through Codex's proxy, on an address of their own.";

// The layout shares a shortfall of height among every item of a column, so
// each item keeps its own height: the card scrolls what does not fit.
gui::Block column(float gap) {
  gui::Block b;
  b.column().flex_none().gap(gap);
  return b;
}

// One frame's drawing: numbers the text lines as it builds them.
struct Draw {
  SettingsSheet& sheet;
  Cx& cx;
  const ui_tokens::Palette& pal;
  // A copy taken once per frame, so the sections of one frame agree with each other. Click
  // handlers run later and must not rely on it.
  const desk::settings::Settings now = sheet.deps().settings->get();
  // Next number for a text line's id. It starts at 0 for each Draw, so a line keeps its id between
  // frames only while the same lines come before it.
  int lines = 0;

  // Wraps an action on the sheet as a click handler. The handler can run after this Draw is gone,
  // so the actions passed in capture plain values at most and reach the sheet through their own
  // argument.
  gui::ClickHandler on(std::function<void(SettingsSheet&, Cx&)> fn) const {
    return cx.listener(
        [fn = std::move(fn)](SettingsSheet& s, const gui::ClickEvent&, gui::Window&, Cx& c) { fn(s, c); });
  }

  gui::Element line(std::string text, bool hint) {
    gui::Block b;
    // The label reads the text before the last call moves it into the child; the other way round
    // it would get a moved-from string.
    b.id(fmt::format("settings-text-{}", lines++))
        .role(gui::Role::Label, text)
        .text_size(12)
        .text_color(ui_kit::color(hint ? pal.text_faint : pal.text_muted))
        .child(std::move(text));
    return b;
  }
  // Lets code outside Draw add lines that share this counter. The function holds a pointer to this
  // Draw, so it must not be kept beyond the frame.
  SettingsSheet::LineBuilder builder() {
    return [this](std::string text, bool hint) { return line(std::move(text), hint); };
  }

  // Takes no number from the line counter, so adding a section without text lines leaves the ids
  // of the others alone.
  gui::Block section(const char* id, const char* title) const {
    gui::Block b = column(6);
    b.child(SectionHeading{.id = id, .title = title, .palette = pal}.render());
    return b;
  }

  // Shows where the data is, how big it is and, with a hub, the terminal service. Where the folder
  // setting came from decides whether the section ends in a hint or in the controls for moving.
  gui::Element data_folder() {
    gui::Block s = section("settings-heading-data", "Data folder");
    s.child(line("Your canvases, notes, logs and layers' checkouts.", true));
    // A native path need not be valid UTF-8, so this converted text is for display and for the
    // label only. Nothing here opens the folder by it.
    const std::string path = text::lossy_utf8(sheet.deps().root.dir.native());
    s.child(gui::block()
                .id("settings-data-folder")
                .role(gui::Role::Label, path)
                .padding(8)
                .radius(ui_tokens::radii().card)
                .background(ui_kit::color(pal.canvas))
                .text_size(12)
                .text_color(ui_kit::color(pal.text))
                .child(path));
    // The size is empty until it has been counted. The pair holds the number of files first and
    // the bytes second; data_size_text takes them in that order, and swapped numbers would still
    // compile.
    s.child(
        line(sheet.data_size ? data_size_text(sheet.data_size->first, sheet.data_size->second) : "Counting…", true));
    // Without a hub the row is left out, and the line after it gets a lower number: a hint about
    // the folder's origin is settings-text-4 with the row and settings-text-2 without it.
    if (const auto& hub = sheet.deps().hub) {
      gui::Block row;
      row.row().items_center().gap(8);
      row.child(line("Terminal service", false));
      row.child(line(service_line(hub->service_pid(), hub->local_service()), true));
      // The click only emits an event; the restart is up to whoever handles it.
      row.child(button::button("settings-restart-service", "Restart…", pal)
                    .name("Restart the terminal service…")
                    .on_click(on([](SettingsSheet&, Cx& c) { c.emit(SettingsEvent::RestartService); })));
      s.child(std::move(row));
    }
    // A folder set by the environment or the command line is fixed from outside, so the sheet
    // names the place to change it. The move is offered only for the other two origins.
    switch (sheet.deps().root.origin) {
      case store::RootOrigin::Environment:
        s.child(line("KORVALE_STATE_DIR sets the data folder; change it there.", true));
        break;
      case store::RootOrigin::CommandLine:
        s.child(line("--state-dir sets the data folder; change it there.", true));
        break;
      case store::RootOrigin::Default:
      case store::RootOrigin::Redirected:
        s.child(move_part());
        break;
    }
    return s;
  }

  // Draws one of two steps, chosen by the sheet's move_target. While it is empty there is a button
  // to pick a folder; once it is set, the question appears with buttons to confirm or cancel.
  gui::Element move_part() {
    if (!sheet.move_target) {
      return gui::block().row().child(
          button::button("settings-move", "Move…", pal).on_click(on([](SettingsSheet& s, Cx& c) {
            s.choose_folder("Move the data here", c);
          })));
    }
    gui::Block part = column(6);
    part.child(line(fmt::format(fmt::runtime(kMoveQuestion), text::lossy_utf8(sheet.move_target->native())), false));
    gui::Block row;
    row.row().gap(8);
    row.child(button::button("settings-move-confirm", "Move and reopen", pal)
                  .variant(ui_tokens::ControlVariant::Primary)
                  .on_click(on([](SettingsSheet& s, Cx& c) { s.start_move(c); })));
    row.child(button::button("settings-move-cancel", "Cancel", pal).on_click(on([](SettingsSheet& s, Cx& c) {
      s.cancel_move(c);
    })));
    part.child(std::move(row));
    return part;
  }

  gui::Element layers() {
    gui::Block s = section("settings-heading-layers", "New layers");
    s.child(line("Each layer is a full checkout of the project. Layers you already have stay where they are.", true));
    gui::Block group;
    group.id("settings-layers").role(gui::Role::Group, "Where new layers go").row().gap(8);
    // One flag drives both choices, the first by its negation, so exactly one of them is checked.
    const bool beside = now.layers_beside_project;
    group.child(choice::choice("settings-layers-data", "In the data folder", pal)
                    .radio()
                    .checked(!beside)
                    .on_click(on([](SettingsSheet& s, Cx& c) { s.set_layers_beside(false, c); })));
    group.child(choice::choice("settings-layers-beside", "Next to the project", pal)
                    .radio()
                    .checked(beside)
                    .on_click(on([](SettingsSheet& s, Cx& c) { s.set_layers_beside(true, c); })));
    s.child(std::move(group));
    return s;
  }

  gui::Element motion() {
    gui::Block s = section("settings-heading-motion", "Motion");
    s.child(
        line("Sheets, menus and messages move a little as they arrive. Turn it off and they are simply there.", true));
    // The handler passes no new value: the sheet works out the flip itself, so the state drawn
    // here can't be written back by mistake.
    s.child(choice::choice("settings-reduced-motion", "Reduce motion", pal)
                .checked(now.reduced_motion)
                .on_click(on([](SettingsSheet& s, Cx& c) { s.toggle_reduced_motion(c); })));
    return s;
  }

  gui::Element notes() {
    gui::Block s = section("settings-heading-notes", "Notes");
    s.child(line("How notes look unless you choose otherwise for one note: right-click it.", true));
    // With no size stored, Medium is shown as checked. Drawing writes nothing; the setting is
    // filled only by a click.
    const NoteTextSize current = now.note.text_size.value_or(NoteTextSize::Medium);
    gui::Block sizes;
    sizes.id("settings-note-size").role(gui::Role::Group, "Note text size").row().flex_wrap().gap(8);
    struct Size {
      const char* id;
      const char* label;
      NoteTextSize size;
    };
    // The list lives only as long as the loop, so each handler copies its size rather than keeping
    // a reference to z.
    for (const Size& z : {Size{"settings-note-size-S", "Small", NoteTextSize::Small},
                          Size{"settings-note-size-M", "Medium", NoteTextSize::Medium},
                          Size{"settings-note-size-L", "Large", NoteTextSize::Large},
                          Size{"settings-note-size-XL", "Extra large", NoteTextSize::XLarge}}) {
      sizes.child(choice::choice(z.id, z.label, pal)
                      .radio()
                      .checked(z.size == current)
                      .on_click(on([size = z.size](SettingsSheet& s, Cx& c) {
                        s.change_note([size](desk::settings::NoteDefaults& n) { n.text_size = size; }, c);
                      })));
    }
    s.child(std::move(sizes));
    s.child(choice::choice("settings-note-mono", "Mono font", pal)
                .checked(now.note.mono)
                .on_click(on([](SettingsSheet& s, Cx& c) {
                  // Reads the settings again at the click, because the value drawn may be out of
                  // date by then. Only this one field of the defaults is changed.
                  const bool mono = !s.deps().settings->get().note.mono;
                  s.change_note([mono](desk::settings::NoteDefaults& n) { n.mono = mono; }, c);
                })));
    s.child(colour_row("settings-note-text", "Text colour", now.note.text_color, &desk::settings::NoteDefaults::text_color));
    s.child(
        colour_row("settings-note-background", "Background", now.note.background, &desk::settings::NoteDefaults::background));
    return s;
  }

  // One row of colour swatches, used for both text and background. The value says which swatch is
  // marked and the field says where a click writes, so both must name the same member of
  // NoteDefaults.
  gui::Element colour_row(const std::string& id, const std::string& label, const std::optional<std::string>& value,
                          std::optional<std::string> desk::settings::NoteDefaults::*field) {
    gui::Block row;
    row.id(id).role(gui::Role::Group, label).row().items_center().gap(6);
    row.child(gui::block().width(96).flex_none().child(line(label, false)));
    const ui_tokens::Color ring = pal.text;
    for (const Swatch& swatch : swatches(pal)) {
      // A stored colour that matches no swatch leaves the whole row unmarked.
      const bool selected = swatch.value == value;
      gui::Block b;
      // The swatch has no text of its own, so its accessible name joins the row's label and the
      // swatch's name, and its role and checked state are set by hand.
      b.id(fmt::format("{}-{}", id, swatch.name))
          .access([name = fmt::format("{}: {}", label, swatch.name), selected](gui::AccessInfo& a) {
            a.role = gui::Role::RadioButton;
            a.name = name;
            a.checked = selected;
          })
          .tab_stop()
          .size(18)
          .flex_none()
          .radius(ui_tokens::radii().md)
          .cursor(gui::CursorStyle::PointingHand)
          .hover([ring](gui::PaintRefinement& r) { r.border_color = ui_kit::color(ring); });
      // A swatch without a fill would have nothing to show, so it gets a thin outline.
      if (swatch.fill) {
        b.background(ui_kit::color(*swatch.fill));
      } else {
        b.border(1, ui_kit::color(pal.text_faint));
      }
      if (selected) b.border(2, ui_kit::color(ring));
      // Hovering changes only the border's colour, so an unselected swatch needs a border already.
      // It is drawn in the fill's own colour at full opacity and has the width of the selection
      // ring.
      if (!selected && swatch.fill) b.border(2, ui_kit::color(ui_tokens::with_alpha(*swatch.fill, 0xff)));
      // The handler keeps the member pointer and its own copy of the value, since the swatch is
      // gone once the row is built.
      b.on_click(on([field, chosen = swatch.value](SettingsSheet& s, Cx& c) {
        s.change_note([field, chosen](desk::settings::NoteDefaults& n) { n.*field = chosen; }, c);
      }));
      row.child(std::move(b));
    }
    return row;
  }

  // Returns nothing until the settings say the bridge has been used, and render then leaves the
  // section out.
  std::optional<gui::Element> codex_linux() {
    if (!now.codex_linux_bridge_used) return std::nullopt;
    gui::Block s = section("settings-heading-codex-linux", "Codex on Linux");
    const auto ports = bridge_net::codex_linux::wildcard_ports();
    // No result is kept apart from an empty one. Here only the general line is shown, with no
    // claim about which programs listen.
    if (!ports) {
      s.child(line(std::string(kCodexLine), true));
    } else if (ports->empty()) {
      s.child(line(std::string(kCodexLine), true));
      s.child(line("No program listens on all addresses here.", true));
    } else {
      // At least one port was found, so the general line and the list of ports are joined in one
      // text line.
      s.child(line(fmt::format("{} Programs that listen on all addresses answer there too, so Codex's commands can "
                               "reach them: {}.",
                               kCodexLine, bridge_net::codex_linux::ports_text(*ports)),
                   true));
      s.child(line("To keep one out of reach, make it listen on 127.0.0.1.", true));
      // The Docker line is added only when there is something to say about these ports.
      if (auto docker = bridge_net::codex_linux::docker_refusal(*ports)) s.child(line(*docker, true));
    }
    return s;
  }

  // Buttons that leave for other sheets. Each one hands its own event to leave_for, so a new sheet
  // needs only a new entry in the list.
  gui::Element more() const {
    gui::Block s = section("settings-heading-more", "More settings");
    gui::Block row;
    row.row().flex_wrap().gap(8);
    struct Other {
      const char* id;
      const char* label;
      SettingsEvent event;
    };
    for (const Other& o : {Other{"settings-account", "Account", SettingsEvent::OpenAccount},
                           Other{"settings-team", "Team", SettingsEvent::OpenTeam},
                           Other{"settings-roles", "Roles", SettingsEvent::OpenRoles},
                           Other{"settings-agent-accounts", "Agent accounts", SettingsEvent::OpenAgentAccounts},
                           Other{"settings-sync", "Sync", SettingsEvent::OpenSync},
                           Other{"settings-privacy", "Privacy", SettingsEvent::OpenPrivacy},
                           Other{"settings-companion", "Phone companion", SettingsEvent::OpenCompanion},
                           Other{"settings-about", "About and updates", SettingsEvent::OpenAbout}}) {
      row.child(button::button(o.id, o.label, pal).on_click(on([event = o.event](SettingsSheet& s, Cx& c) {
        s.leave_for(event, c);
      })));
    }
    s.child(std::move(row));
    return s;
  }
};

}  // namespace

gui::Element SettingsSheet::render(gui::Window& window, Cx& cx) {
  // Returns before the focus request is used up, so a request made while the sheet is gone waits
  // for the next frame that draws it.
  if (sheet.state == ui_kit::motion::SheetState::Gone) return gui::block();
  // Clears the request as it reads it, so the focus moves once. Left set, it would pull the focus
  // back to the sheet on every frame.
  if (std::exchange(focus_next_, false)) window.focus(focus);

  Draw draw{*this, cx, palette};
  gui::Block body = column(4);
  body.child(draw.data_folder());
  body.child(draw.layers());
  body.child(draw.motion());
  body.child(draw.notes());
  // The statistics lines are numbered before those of Codex on Linux,
  // though they show below them.
  gui::Element usage = usage_section(draw.builder(), cx);
  // This section takes the last numbers, one to three of them, so its coming and going does not
  // change the ids of the statistics lines.
  if (auto codex = draw.codex_linux()) body.child(std::move(*codex));
  body.child(std::move(usage));
  body.child(draw.more());
  // Built without the line counter: it has a fixed id and the Status role.
  if (notice) {
    body.child(gui::block()
                   .id("settings-message")
                   .role(gui::Role::Status, *notice)
                   .padding(gui::Edges{6, 0, 0, 0})
                   .text_size(12)
                   .text_color(ui_kit::color(palette.warning_subtle_on))
                   .child(*notice));
  }
  body.child(
      gui::block()
          .row()
          .justify_end()
          .padding(gui::Edges{8, 0, 0, 0})
          .child(button::button("settings-close", "Close", palette).on_click(draw.on([](SettingsSheet& s, Cx& c) {
            s.close(c);
          }))));

  gui::Block card = ui_kit::primitives::sheet_card(palette, {.id = std::string(kSheetId),
                                                             .title = std::string(kTitle),
                                                             .key_context = "SettingsSheet",
                                                             .focus = focus,
                                                             .width = 560});
  // Other keys pass through untouched. Escape is handled by the sheet and stopped here, so that
  // handlers further out do not act on it too.
  card.on_key_down(cx.listener([](SettingsSheet& s, const gui::KeyDownEvent& e, gui::Window& w, Cx& c) {
        if (e.keystroke.key != "escape") return;
        s.escape(c);
        w.stop_propagation();
      }))
      .max_height(gui::Length::percent(90))
      .overflow_y_scroll();
  card.child(
      ui_kit::primitives::sheet_title(palette, "settings-title", std::string(kTitle)).padding(gui::Edges{0, 0, 4, 0}));
  card.child(std::move(body));
  // A leaving sheet is still drawn in full, so its departure can be animated; only the Gone state
  // ends the drawing. The scrim is added afterwards and is not part of what is passed in here.
  card = ui_kit::motion::sheet_motion(window, std::move(card), std::string(kSheetId),
                                      sheet.state == ui_kit::motion::SheetState::Leaving);
  return ui_kit::primitives::modal_scrim(palette, std::move(card));
}

}  // namespace korvale_desktop::workbench::settings
