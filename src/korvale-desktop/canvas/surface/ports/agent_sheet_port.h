// The agent sheet of a terminal node as the canvas surface shows it:
// opening it, and the open one as the window draws it.
//
// Abstract so the surface runs without a canvas view behind it (no test
// double: the surface's tests open no sheet). The real implementation is
// canvas::ViewPort, with canvas::AgentSheetPanel.
#pragma once

#include <optional>

#include "model/node.h"
#include "platform/gui/element.h"

namespace korvale_desktop::canvas::surface {

class AgentSheetPort {
 public:
  virtual ~AgentSheetPort() = default;

  virtual void open_agent_sheet(model::NodeId id) = 0;
  // None while no sheet is open.
  virtual std::optional<gui::Element> agent_sheet_view(gui::App& app) = 0;
};

}  // namespace korvale_desktop::canvas::surface
