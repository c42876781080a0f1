// Headline figures of the statistics views: a tile with a label, the value
// already formatted, an optional detail line and badge.
#pragma once

#include <optional>
#include <string>

#include "platform/gui/window.h"
#include "ui_tokens/palette.h"

namespace ui_kit::charts::stat_tile {

struct StatTile {
  std::string id;
  std::string label;
  std::string value;
  std::optional<std::string> detail;
  std::optional<std::string> badge;
  ui_tokens::Palette palette;

  StatTile with_detail(std::string d) && {
    detail = std::move(d);
    return std::move(*this);
  }
  StatTile with_badge(std::string b) && {
    badge = std::move(b);
    return std::move(*this);
  }
  // "Total cost: $12.50, this week."
  std::string accessible_name() const;
  gui::Block render() const;
};

StatTile stat_tile(std::string id, std::string label, std::string value, const ui_tokens::Palette& palette);

}  // namespace ui_kit::charts::stat_tile
