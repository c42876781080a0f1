/*
 * Works out the list's contents from the waiting terminals, and apart from that which way the
 * keyboard focus goes when the list appears, changes or vanishes. Both functions depend on their
 * arguments alone.
 */
#include "korvale-desktop/canvas/surface/needs_you_list/needs_you.h"

#include <algorithm>

#include <fmt/format.h>

namespace korvale_desktop::canvas::surface {

std::optional<NeedsYou> needs_you(std::vector<Waiting> waiting) {
  if (waiting.empty()) return std::nullopt;
  std::ranges::stable_sort(waiting, [](const Waiting& a, const Waiting& b) {
    return std::pair(a.kind, a.node.value) < std::pair(b.kind, b.node.value);
  });
  NeedsYou out;
  out.header = fmt::format("Needs you · {}", waiting.size());
  out.name = fmt::format("Needs you, {}", waiting.size());
  if (std::ranges::any_of(waiting, [](const Waiting& w) { return w.answerable; })) {
    out.hint = fmt::format("{} approves the first, {} denies it", "Ctrl+Shift+Y", "Ctrl+Shift+N");
  }
  // Cut after sorting and counting: with 9 waiting, the header says 9 and the first 6 stay.
  waiting.resize(std::min(waiting.size(), kNeedsYouRows));
  for (const Waiting& w : waiting) out.ids.push_back(w.node);
  out.rows = std::move(waiting);
  return out;
}

RailFocus rail_focus(bool had_focus, bool refocus, bool shown, bool changed) {
  RailFocus out;
  if (refocus) {
    if (!shown) {
      out.focus_canvas = true;
      return out;
    }
    // A list that already has the keyboard keeps its current row.
    out.focus_list = !had_focus;
  } else {
    if (!had_focus) return out;
    if (!shown) {
      out.focus_canvas = true;
      return out;
    }
  }
  out.refocus_next = changed;
  return out;
}

}  // namespace korvale_desktop::canvas::surface
