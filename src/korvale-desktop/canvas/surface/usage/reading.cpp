/*
 * Derives one state from the usage scan's two flags, then the chip's text and the panel's layout
 * from that state. parts_of and running_child describe the same layout and must change together.
 */
#include "korvale-desktop/canvas/surface/usage/reading.h"

#include <fmt/format.h>

#include "ui_kit/chart_format.h"

namespace korvale_desktop::canvas::surface::usage_panel {

Reading reading_of(const statistics::worker::Usage& record) {
  // Checked first, so a scan that never started is Off whatever the other flag says.
  if (!record.started.load()) return Reading::Off;
  return record.scanned.load() ? Reading::Ready : Reading::Reading;
}

std::string chip_summary(Reading state, std::size_t agents, std::uint64_t day_tokens) {
  switch (state) {
    case Reading::Off:
      return fmt::format("{} agent{}", agents, agents == 1 ? "" : "s");
    case Reading::Reading:
      return "Reading usage\u2026";
    case Reading::Ready:
      break;
  }
  return fmt::format("{} tokens · 24 h", ui_kit::charts::compact(static_cast<double>(day_tokens)));
}

std::vector<UsagePart> parts_of(Reading state) {
  using enum UsagePart;
  if (state == Reading::Off) return {NoUsageNotice, RunningAgents, ConcurrencyCaps};
  return {TokenSections, RunningAgents, ConcurrencyCaps, Footnote};
}

std::size_t running_child(Reading state, std::size_t sections) {
  // The index equals the children before the list: 1 for the notice when Off, 3 for three sections
  // when Ready, 0 while Reading.
  return (state == Reading::Off ? 1 : 0) + (state == Reading::Ready ? sections : 0);
}

}  // namespace korvale_desktop::canvas::surface::usage_panel
