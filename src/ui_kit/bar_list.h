// Two compact charts: a list of named amounts as rows of label, bar and
// figure, and a bar that splits one whole into coloured shares with a
// legend of percentages.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/window.h"
#include "ui_tokens/palette.h"

namespace ui_kit::charts {

using Format = std::function<std::string(double)>;

namespace bar_list {

struct ListItem {
  std::string label;
  double value = 0;
  std::optional<std::string> note;
  ui_tokens::Color color = 0;
};

struct BarList {
  std::string id;
  std::string name;
  std::vector<ListItem> items;
  Format format;
  ui_tokens::Palette palette;
  // The label takes what the row leaves, at least this much; what does not
  // fit it ends in an ellipsis, and the row's name holds it whole.
  float label_width = 120;
  float note_width = 64;
  // Every row's bar cell, so that the bars line up whatever their labels.
  float bar_width = 160;
  gui::Block render() const;
};

}  // namespace bar_list

namespace share_bar {

struct Share {
  std::string label;
  double value = 0;
  ui_tokens::Color color = 0;
};

struct ShareBar {
  std::string id;
  std::string name;
  std::vector<Share> shares;
  ui_tokens::Palette palette;
  std::string accessible_name() const;
  gui::Block render() const;
};

}  // namespace share_bar

}  // namespace ui_kit::charts
