#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "korvale-desktop/canvas/agent_sheet/sheet.h"
#include "korvale-desktop/canvas/agents/nodes/agents_deps.h"
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"

// The agent sheet open on the canvas, at most one (open_sheet.cpp):
// opening it from a node, the controls' changes, the save into canvas
// commands and the session finder's round trip (the search itself runs
// where the caller puts it, off this thread). UI thread only.
//
//   sheet.open(id);
//   sheet.change([](agent_sheet::AgentSheet& s) { s.choose_account("work"); });
//   sheet.save(/*restart=*/false);
namespace korvale_desktop::canvas::agents::sheet {

using model::NodeId;

class OpenSheet {
 public:
  OpenSheet(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes, restarts::Restarts& restarts);

  // The open sheet, if any.
  const std::optional<agent_sheet::AgentSheet>& shown() const { return sheet_; }
  // Opens the sheet of a terminal node from its stored values, dropping an
  // open one; other nodes open nothing.
  void open(NodeId id);
  // Drops the sheet and its unsaved changes.
  void close();
  // A control's change of the open sheet, then a redraw; nothing without
  // a sheet.
  void change(const std::function<void(agent_sheet::AgentSheet&)>& change);
  // Checks the sheet; a refusal stays on it as its message. Else closes
  // it, applies its commands (a refused one becomes the notice, the rest
  // still run) and, with `restart`, restarts the agent.
  void save(bool restart);
  // A session search for the open sheet, marked with the sheet that asks:
  // none when there is no sheet, its program has no finder, the canvas
  // lives on another machine or a search already runs. Sets `looking`.
  struct SheetSearch {
    agent_sheet::SessionSearch search;
    uint64_t serial = 0;
    NodeId node;
  };
  std::optional<SheetSearch> find_sessions();
  // A search's answer: kept only by the sheet that asked, while it is open
  // on the same node; dropped otherwise.
  void sessions_found(uint64_t serial, NodeId node, std::vector<agent_sheet::SessionSummary> sessions);

 private:
  const model::WorkspaceDocument& document() const { return nodes_.document(); }

  const nodes::AgentsDeps& deps_;
  const nodes::TerminalNodes& nodes_;
  restarts::Restarts& restarts_;
  std::optional<agent_sheet::AgentSheet> sheet_;
  // How many sheets were opened: each opening's serial.
  uint64_t openings_ = 0;
};

}  // namespace korvale_desktop::canvas::agents::sheet
