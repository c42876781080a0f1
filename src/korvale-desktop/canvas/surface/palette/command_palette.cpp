// The command palette over the canvas: a query field with the best matches
// under it. It is opened by "canvas::OpenPalette" from the canvas and from
// an entered terminal, takes Up, Down, Enter, Escape and row clicks, and
// closes when its field loses the keyboard. Running an entry is
// palette_run.cpp.
#include <algorithm>

#include <fmt/format.h>

#include "app_core/canvas/palette_match.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/minimap/minimap.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "ui_kit/color.h"
#include "ui_kit/overlay_card.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::palette {

namespace tf = ui_kit::text_field;

namespace {

constexpr size_t kShownRows = 12;
constexpr uint64_t kQueryLimit = 200;  // characters
constexpr float kQueryTextSize = 14;

}  // namespace

void CommandPalette::open(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (s.ports().welcome) s.ports().welcome->look_for_agents();
  if (current) {
    window.focus(current->field.read(cx.app()).focus_handle);
    cx.notify();
    return;
  }
  s.menu().context_menu.reset();
  s.layers().menu_open = false;
  auto field = cx.create<tf::TextField>("", kQueryLimit, s.document()->palette(), kQueryTextSize);
  field.update(cx.app(), [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Command"); });
  Shown shown{.field = field, .selected = 0, .arrangements = {}, .events = {}};
  shown.events = gui::subscribe_in(
      cx, window, field, [](CanvasSurface& s, const tf::TextFieldEvent& e, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
        if (!s.palette().current) return;
        switch (e.kind) {
          case tf::TextFieldEvent::Changed:
            // A new query: the best match is highlighted again.
            s.palette().current->selected = 0;
            cx.notify();
            break;
          case tf::TextFieldEvent::Submit:
            s.palette().run(s, w, cx);
            break;
          case tf::TextFieldEvent::SubmitAlt:
            break;
          case tf::TextFieldEvent::Cancel:
            s.palette().close(s, w, cx);
            break;
        }
      });
  // The arrangements as they are now; the list stays as read while open.
  if (auto base = s.library().folder()) {
    for (const auto& e : desk::arrangements::all(*base)) shown.arrangements.emplace_back(e.id, e.arrangement.name);
  }
  current = std::move(shown);
  window.focus(field.read(cx.app()).focus_handle);
  cx.notify();
}

void CommandPalette::open_with(CanvasSurface& s, gui::Window& window, std::string_view query,
                               gui::Cx<CanvasSurface>& cx) {
  open(s, window, cx);
  if (!current) return;
  // The caret after it, not the text selected: what is typed next narrows it.
  current->field.update(cx.app(), [&](tf::TextField& f, gui::Cx<tf::TextField>& fcx) {
    f.set_text(query, fcx);
    f.state.anchor = f.state.cursor;
    fcx.notify();
  });
  current->selected = 0;
  cx.notify();
}

void CommandPalette::close(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!current) return;
  current.reset();
  window.focus(s.focused_terminal ? s.input_focus : s.canvas_focus);
  cx.notify();
}

std::vector<palette::CommandEntry> CommandPalette::all_entries(CanvasSurface& s, gui::App&) {
  const auto& controller = s.document()->controller();
  const auto& doc = s.document()->session().core.document();
  palette::PaletteState state{
      .document = &doc,
      .selection = &controller.selection,
      .offered = s.offered_agents(),
      .service_down = s.ports().palette_facts ? s.ports().palette_facts->service_down() : std::nullopt,
      .remote = doc.is_remote(),
      .minimap = minimap_mode(s),
      .sound = sound(s),
      .library_shown = s.library().listing.has_value(),
      .layers = s.layers().chips_shown(),
      .machines_attached = !doc.hosts.empty(),
      .merge_test_running = s.ports().layers && s.ports().layers->merge_test_layer().has_value(),
  };
  if (current) state.arrangements = current->arrangements;
  return palette::command_entries(state);
}

std::vector<palette::CommandEntry> CommandPalette::ranked(CanvasSurface& s, gui::App& app) {
  if (!current) return {};
  const std::string query = current->field.read(app).state.text;
  std::vector<palette::CommandEntry> entries = all_entries(s, app);
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const auto& e : entries) texts.push_back(palette::match_text(e));
  std::vector<palette::CommandEntry> out;
  for (size_t i : app_core::canvas::palette::rank(query, texts)) out.push_back(std::move(entries[i]));
  return out;
}

void CommandPalette::arrow(CanvasSurface& s, bool down, gui::Cx<CanvasSurface>& cx) {
  if (!current) return;
  size_t& selected = current->selected;
  if (!down) {
    if (selected > 0) --selected;
  } else {
    const size_t shown = std::min(ranked(s, cx.app()).size(), kShownRows);
    if (shown > 0 && selected + 1 < shown) ++selected;
  }
  cx.notify();
}

std::optional<gui::Element> CommandPalette::view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!current) return std::nullopt;
  const auto pal = s.document()->palette();
  const auto matches = ranked(s, cx.app());
  const size_t shown = std::min(matches.size(), kShownRows);
  // The list shrank under the highlight (the canvas changed while the
  // palette is open): the highlight moves to the last row, and stays the
  // row Enter runs.
  if (shown > 0 && current->selected >= shown) current->selected = shown - 1;
  const size_t highlighted = current->selected;

  using S = CanvasSurface;
  gui::Block list;
  list.column().gap(2);
  if (matches.empty()) {
    list.child(gui::block()
                   .px(8)
                   .py(6)
                   .text_size(12)
                   .text_color(ui_kit::color(pal.text_faint))
                   .child(gui::label("No matching command")));
  }
  const gui::Hsla hover = ui_kit::color(pal.hover);
  for (size_t i = 0; i < shown; ++i) {
    const palette::CommandEntry& e = matches[i];
    gui::Block row;
    row.id(fmt::format("command-{}", i))
        .role(gui::Role::MenuItem, e.title)
        .height(30)
        .px(8)
        .row()
        .items_center()
        .justify_between()
        .gap(12)
        .radius(ui_tokens::radii().md)
        .text_size(12)
        .text_color(ui_kit::color(pal.text))
        .cursor(gui::CursorStyle::PointingHand)
        .hover([hover](gui::PaintRefinement& p) { p.background = gui::Background::solid(hover); })
        .on_click(cx.listener([i](S& s, const gui::ClickEvent&, gui::Window& w, gui::Cx<S>& cx) {
          if (!s.palette().current) return;
          s.palette().current->selected = i;
          s.palette().run(s, w, cx);
        }))
        .child(gui::block().flex_1().overflow_hidden().truncate().child(gui::label(e.title).truncate()));
    if (i == highlighted) row.background(hover);
    if (!e.hint.empty()) row.child(gui::label(std::string(e.hint)).color(ui_kit::color(pal.text_faint)));
    list.child(std::move(row));
  }

  const gui::FocusHandle field_focus = current->field.read(cx.app()).focus_handle;
  // Focus going anywhere else (a click outside, another window) closes the
  // palette without handing the keyboard back.
  window.on_focus_out(field_focus, [weak = cx.weak()](gui::Window&, gui::App& app) {
    weak.update(app, [](S& s, gui::Cx<S>& cx) {
      if (!s.palette().current) return;
      s.palette().current.reset();
      cx.notify();
    });
  });

  gui::Block input;
  input.height(34)
      .px(8)
      .row()
      .items_center()
      .radius(ui_tokens::radii().input)
      .border(1, ui_kit::color(pal.border))
      .background(ui_kit::color(pal.canvas))
      .child(gui::block().flex_1().child(gui::view(current->field)));

  gui::Block panel = ui_kit::primitives::overlay_card(pal);
  panel.id("command-palette")
      .role(gui::Role::Dialog, "Command palette")
      .width(520)
      .padding(8)
      .column()
      .gap(6)
      .on_key_down(cx.listener([](S& s, const gui::KeyDownEvent& e, gui::Window&, gui::Cx<S>& cx) {
        const auto& k = e.keystroke;
        if (k.modifiers.control || k.modifiers.alt || k.modifiers.shift || k.modifiers.platform) return;
        if (k.key == "up" || k.key == "down") s.palette().arrow(s, k.key == "down", cx);
      }))
      .child(std::move(input))
      .child(std::move(list));
  return gui::block().key_context("Modal").absolute().top(72).left(0).right(0).row().justify_center().child(
      std::move(panel));
}

app_core::canvas::minimap::MinimapMode CommandPalette::minimap_mode(CanvasSurface& s) {
  return s.minimap().setting.mode();
}

}  // namespace korvale_desktop::canvas::surface::palette
