/*
 * Works in two steps: `list_agents` turns census rows into sorted records with their display
 * texts, and `running_agents_view` draws those without going back to the census. A row's position
 * in `listed` ties the two together, as it is both part of the element ids and what a Stop click
 * reports. The caller must therefore look that index up in the same vector it gave the view.
 */
#include "korvale-desktop/canvas/running_agents/list.h"

#include <fmt/format.h>

#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/text_role.h"

namespace korvale_desktop::canvas::running_agents {
namespace {

gui::Label text(std::string s, const ui_kit::TextRole& role, ui_tokens::Color c) {
  gui::Label l = gui::label(std::move(s));
  ui_kit::role_style(l, role);
  l.color(ui_kit::color(c));
  return l;
}

}  // namespace

std::vector<ListedAgent> list_agents(std::vector<crew::census::Counted> rows, std::uint64_t now_ms,
                                     const TitleOnCanvas& title_on_canvas) {
  // Sorted before the titles are replaced below and not again after, so a fresh title does not
  // move its row.
  crew::census::sort_for_list(rows);
  std::vector<ListedAgent> listed;
  listed.reserve(rows.size());
  for (auto& row : rows) {
    // A node renamed a moment ago shows its new name before the census
    // reads the document again.
    if (title_on_canvas) {
      // None keeps the census's title, while "" replaces it. This has to come before
      // `running_row`, which builds the texts from the row.
      if (auto title = title_on_canvas(row.peer)) row.title = std::move(*title);
    }
    // Taken before the row is moved into the list on the next line.
    crew::census::RunningRow texts = crew::census::running_row(row, now_ms);
    listed.push_back(ListedAgent{std::move(row), std::move(texts)});
  }
  return listed;
}

gui::Element running_agents_view(const std::vector<ListedAgent>& listed, const ui_tokens::Palette& palette,
                                 const gui::FocusHandle& focus, const StopClicked& on_stop) {
  gui::Block list;
  list.id("running-agents").role(gui::Role::List, "Running agents").track_focus(focus).column().gap(4);
  list.child(text("Running agents", ui_kit::LABEL, palette.text_faint));
  // The empty list still has its id, heading and tracked focus.
  if (listed.empty()) {
    list.child(text("No agents are running.", ui_kit::BODY, palette.text_secondary));
    return list;
  }
  for (size_t i = 0; i < listed.size(); ++i) {
    const ListedAgent& agent = listed[i];
    gui::Block words;
    // The zero minimum lets the column shrink below its text's width, so a long title is truncated
    // and leaves room for the Stop button.
    words.column().flex_1().min_width(gui::Length::px(0)).overflow_hidden();
    words.child(gui::block().truncate().child(text(agent.texts.title, ui_kit::LABEL, palette.text)));
    // Wrapped, not cut: beside the Stop button the place and how long it
    // runs rarely fit one line, and the end of it is what tells them apart.
    words.child(gui::block().id(fmt::format("running-agent-{}-place", i)).child(
        text(fmt::format("{} · {}", agent.texts.place, agent.texts.duration), ui_kit::CAPTION, palette.text_secondary)));

    gui::Block line;
    line.id(fmt::format("running-agent-{}", i))
        .role(gui::Role::ListItem, agent.texts.title)
        .row()
        .items_center()
        .justify_between()
        .gap(12)
        .child(std::move(words));
    // Positions count the rows without a button too: if only row 1 is not live, the ids are
    // stop-agent-0 and stop-agent-2.
    if (agent.texts.live) {
      line.child(ui_kit::primitives::button::button(fmt::format("stop-agent-{}", i), "Stop", palette)
                     .name(agent.texts.stop_label)
                     .size(ui_kit::ButtonSize::Small)
                     .on_click([on_stop, i](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                       if (on_stop) on_stop(i, w, app);
                     }));
    }
    list.child(std::move(line));
  }
  return list;
}

}  // namespace korvale_desktop::canvas::running_agents
