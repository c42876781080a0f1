// The command palette over the canvas: a query field with the best matches
// under it. It is opened by "canvas::OpenPalette" from the canvas and from
// an entered terminal, takes Up, Down, Enter, Escape and row clicks, and
// closes when its field loses the keyboard. Running an entry is
// palette_run.cpp.
#include <algorithm>

#include <fmt/format.h>

#include "app_core/canvas/palette_match.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_port.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/ports/agent_menu_port.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/palette_facts_port.h"
#include "korvale-desktop/canvas/surface/welcome/welcome_port.h"
#include "korvale-desktop/desk/arrangements/arrangements.h"
#include "ui_kit/color.h"
#include "ui_kit/overlay_card.h"
#include "ui_kit/overlay_field.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::palette {

namespace tf = ui_kit::text_field;

namespace {

// Both the drawing in view() and the reach of Down in arrow() are capped by this, so the highlight
// can't step onto a row that isn't drawn. With 30 matches, rows 0 to 11 show and Down stops at 11.
constexpr size_t kShownRows = 12;
constexpr uint64_t kQueryLimit = 200;  // characters
constexpr float kQueryTextSize = 14;

}  // namespace

// Reports `opened` only when a new palette was made. The value of `reach` at this moment is what
// the field's events use, so it must be set before the call.
std::optional<PaletteEvent> CommandPalette::open(const std::optional<std::filesystem::path>& arrangements_folder,
                                                 gui::Window& window, gui::App& app) {
  // Runs on each call, also when the palette is already open, because it stands before the check
  // below.
  if (ports_.welcome) ports_.welcome->look_for_agents();
  // An open palette keeps its query, highlight and arrangements. With no event returned, the
  // surface isn't told of a second opening.
  if (current) {
    window.focus(current->field.read(app).focus_handle);
    return std::nullopt;
  }
  // The handle is copied into `shown`, since `field` is still needed for the subscription and for
  // the focus after `shown` has been moved away.
  auto field = app.create<tf::TextField>("", kQueryLimit, ports_.document->palette(), kQueryTextSize);
  field.update(app, [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Command"); });
  Shown shown{.field = field, .selected = 0, .arrangements = {}, .events = {}};
  // The field's events, while the window is there, reach the palette
  // through the surface.
  shown.events =
      app.subscribe_raw(field.id(), typeid(tf::TextFieldEvent),
                        [reach = reach, win = &window, alive = window.liveness()](const void* event, gui::App& app) {
                          // `win` is a plain pointer, so the liveness token has to be checked
                          // before it is dereferenced.
                          if (alive.expired() || !reach) return;
                          // The cast holds because the subscription names this same type in its
                          // typeid.
                          const auto& e = *static_cast<const tf::TextFieldEvent*>(event);
                          reach([&](CommandPalette& p) { return p.field_event(e, app); }, *win, app);
                        });
  // The arrangements as they are now; the list stays as read while open.
  if (arrangements_folder) {
    for (const auto& e : desk::arrangements::all(*arrangements_folder)) {
      shown.arrangements.emplace_back(e.id, e.arrangement.name);
    }
  }
  current = std::move(shown);
  window.focus(field.read(app).focus_handle);
  return PaletteEvent{.opened = true};
}

// What this returns travels through `reach` to the surface; an empty result asks nothing of it.
std::optional<PaletteEvent> CommandPalette::field_event(const tf::TextFieldEvent& e, gui::App& app) {
  if (!current) return std::nullopt;
  switch (e.kind) {
    case tf::TextFieldEvent::Changed:
      // A new query: the best match is highlighted again.
      current->selected = 0;
      return std::nullopt;
    case tf::TextFieldEvent::Submit:
      // Enter carries no index: run() takes the highlighted row, which is why `selected` must be
      // kept within the matches.
      return run(app);
    case tf::TextFieldEvent::SubmitAlt:
      return std::nullopt;
    case tf::TextFieldEvent::Cancel:
      // Escape reports `closed`, so the keys go back to the terminal or canvas. Losing the focus,
      // handled in view(), closes without that event.
      if (close()) return PaletteEvent{.closed = true};
      return std::nullopt;
  }
  return std::nullopt;
}

// Also works on an open palette: its query is replaced, while the result stays empty because
// nothing was newly opened.
std::optional<PaletteEvent> CommandPalette::open_with(const std::optional<std::filesystem::path>& arrangements_folder,
                                                      std::string_view query, gui::Window& window, gui::App& app) {
  auto opened = open(arrangements_folder, window, app);
  if (!current) return opened;
  // The caret after it, not the text selected: what is typed next narrows it.
  current->field.update(app, [&](tf::TextField& f, gui::Cx<tf::TextField>& fcx) {
    f.set_text(query, fcx);
    f.state.anchor = f.state.cursor;
    fcx.notify();
  });
  // Set directly, so the highlight is right whether or not set_text sends a Changed event. An open
  // palette may have had a lower row highlighted.
  current->selected = 0;
  return opened;
}

// Dropping `current` also releases the field handle, the arrangements and the event subscription.
// The focus isn't touched here; the caller decides, from the result, whether to report the
// closing.
bool CommandPalette::close() {
  if (!current) return false;
  current.reset();
  return true;
}

// Builds the whole list anew on each call, and ranked() calls it, so entries follow the canvas
// while the palette is open.
std::vector<palette::CommandEntry> CommandPalette::all_entries() {
  const auto& controller = ports_.document->controller();
  const auto& doc = ports_.document->session().core.document();
  // Asked once, so that the minimap, library and layer values in the state come from the same
  // answer.
  const Neighbours beside = neighbours ? neighbours() : Neighbours{};
  // Holds pointers into the document and the controller, so it is used only within this call. A
  // missing optional port gives a neutral value, such as no agents offered or no merge test
  // running; the document port is required.
  palette::PaletteState state{
      .document = &doc,
      .selection = &controller.selection,
      .offered =
          ports_.agents ? ports_.agents->offered_agents() : std::vector<std::pair<model::node::AgentPreset, bool>>{},
      .service_down = ports_.facts ? ports_.facts->service_down() : std::nullopt,
      .remote = doc.is_remote(),
      .minimap = beside.minimap,
      .sound = sound(),
      .library_shown = beside.library_shown,
      .layers = beside.layers,
      .machines_attached = !doc.hosts.empty(),
      .merge_test_running = ports_.layers && ports_.layers->merge_test_layer().has_value(),
  };
  // The names were read from disk in open(); a closed palette has none, and its entries are built
  // without them.
  if (current) state.arrangements = current->arrangements;
  return palette::command_entries(state);
}

// `texts` runs parallel to `entries`, and rank() answers with indices into it. For the indices 2,
// 0 the result is entries[2], then entries[0]. Entries are moved out, so each index may come only
// once.
std::vector<palette::CommandEntry> CommandPalette::ranked(gui::App& app) {
  if (!current) return {};
  const std::string query = current->field.read(app).state.text;
  std::vector<palette::CommandEntry> entries = all_entries();
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const auto& e : entries) texts.push_back(palette::match_text(e));
  std::vector<palette::CommandEntry> out;
  for (size_t i : app_core::canvas::palette::rank(query, texts)) out.push_back(std::move(entries[i]));
  return out;
}

// The highlight stops at both ends and doesn't wrap. With three matches, Down goes 0, 1, 2 and
// stays at 2. The check for Up also keeps the unsigned index from going below zero.
void CommandPalette::arrow(bool down, gui::App& app) {
  if (!current) return;
  size_t& selected = current->selected;
  if (!down) {
    if (selected > 0) --selected;
  } else {
    const size_t shown = std::min(ranked(app).size(), kShownRows);
    if (shown > 0 && selected + 1 < shown) ++selected;
  }
}

// Drawing can change state: a highlight past the end is written back to `selected`. If it was 8
// and four matches remain, it becomes 3. With no matches it is left as it was.
std::optional<gui::Element> CommandPalette::view(gui::Window& window, gui::App& app) {
  if (!current) return std::nullopt;
  const auto pal = ports_.document->palette();
  const auto matches = ranked(app);
  const size_t shown = std::min(matches.size(), kShownRows);
  // The list shrank under the highlight (the canvas changed while the
  // palette is open): the highlight moves to the last row, and stays the
  // row Enter runs.
  if (shown > 0 && current->selected >= shown) current->selected = shown - 1;
  const size_t highlighted = current->selected;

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
  // The same colour marks the row under the pointer and the highlighted one. Hovering doesn't move
  // `selected`; only a click or the arrows do.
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
        .on_click([reach = reach, i](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
          if (!reach) return;
          reach(
              [&](CommandPalette& p) -> std::optional<PaletteEvent> {
                // The palette may have closed since this row was drawn; the click then does
                // nothing.
                if (!p.current) return std::nullopt;
                // run() takes no index, so the clicked row has to become the highlighted one
                // first.
                p.current->selected = i;
                return p.run(app);
              },
              w, app);
        })
        .child(gui::block().flex_1().overflow_hidden().truncate().child(gui::label(e.title).truncate()));
    if (i == highlighted) row.background(hover);
    if (!e.hint.empty()) row.child(gui::label(std::string(e.hint)).color(ui_kit::color(pal.text_faint)));
    list.child(std::move(row));
  }

  const gui::FocusHandle field_focus = current->field.read(app).focus_handle;
  // Focus going anywhere else (a click outside, another window) closes the
  // palette without handing the keyboard back.
  window.on_focus_out(field_focus, [reach = reach](gui::Window& w, gui::App& app) {
    if (!reach) return;
    reach(
        [](CommandPalette& p) -> std::optional<PaletteEvent> {
          // The result is dropped on purpose: a `closed` event would have the surface pull the
          // keyboard away from where it has just gone. If the palette is already closed, this
          // changes nothing.
          p.close();
          return std::nullopt;
        },
        w, app);
  });

  gui::Block panel = ui_kit::primitives::overlay_card(pal);
  panel.id("command-palette")
      .role(gui::Role::Dialog, "Command palette")
      .width(520)
      .padding(8)
      .column()
      .gap(6)
      .on_key_down([reach = reach](const gui::KeyDownEvent& e, gui::Window& w, gui::App& app) {
        const auto& k = e.keystroke;
        // Only plain Up and Down are taken here. Enter and Escape arrive as the field's Submit and
        // Cancel events instead.
        if (k.modifiers.control || k.modifiers.alt || k.modifiers.shift || k.modifiers.platform) return;
        if ((k.key != "up" && k.key != "down") || !reach) return;
        reach(
            [&](CommandPalette& p) -> std::optional<PaletteEvent> {
              p.arrow(k.key == "down", app);
              return std::nullopt;
            },
            w, app);
      })
      .child(ui_kit::primitives::overlay_field(gui::view(current->field), pal, 34))
      .child(std::move(list));
  // The wrapper spans the full width only to centre the 520 wide panel, 72 below the top.
  return gui::block().key_context("Modal").absolute().top(72).left(0).right(0).row().justify_center().child(
      std::move(panel));
}

// Falls back to Auto without `neighbours`, the same default all_entries() gets from an empty
// Neighbours.
app_core::canvas::minimap::MinimapMode CommandPalette::minimap_mode() const {
  return neighbours ? neighbours().minimap : app_core::canvas::minimap::MinimapMode::Auto;
}

}  // namespace korvale_desktop::canvas::surface::palette
