#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/crew/census/running_row.h"
#include "platform/gui/element.h"
#include "ui_tokens/palette.h"

// The running-agents list: every agent the census knows of, in list order,
// with what each line shows and a Stop button for each live one. Rebuilt
// from the census at every render:
//
//   auto listed = list_agents(census.entries(), sys::now_ms(), title_on_canvas);
//   panel.child(running_agents_view(listed, palette, focus, [](size_t i, ...) { stop(listed[i].record); }));
namespace korvale_desktop::canvas::running_agents {

struct ListedAgent {
  crew::census::Counted record;
  crew::census::RunningRow texts;
};

// The current title of a node of the canvas on show, given a peer id; none
// when the peer is no node of it. An untitled node gives "".
using TitleOnCanvas = std::function<std::optional<std::string>(std::string_view peer)>;

// Sorted for the list; the agents of the canvas on show carry the titles
// their nodes have now.
std::vector<ListedAgent> list_agents(std::vector<crew::census::Counted> rows, std::uint64_t now_ms,
                                     const TitleOnCanvas& title_on_canvas);

// A Stop button's click: the position of its line.
using StopClicked = std::function<void(size_t index, gui::Window&, gui::App&)>;

// Element ids: "running-agents" (the list, "Running agents"), "stop-agent-{i}".
gui::Element running_agents_view(const std::vector<ListedAgent>& listed, const ui_tokens::Palette& palette,
                                 const gui::FocusHandle& focus, const StopClicked& on_stop);

}  // namespace korvale_desktop::canvas::running_agents
