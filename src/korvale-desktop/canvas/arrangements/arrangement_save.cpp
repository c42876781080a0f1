// Saving nodes of the canvas as a new arrangement file.
#include "korvale-desktop/canvas/arrangements/canvas_arrangements.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "korvale-desktop/desk/arrangements/arrangements.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas {

namespace fs = std::filesystem;
namespace ma = model::arrangement;

namespace {

// The first of stem.json, stem-2.json, ... with nothing at its place; a
// place that cannot be looked at counts as free (the write then says why).
fs::path free_file(const fs::path& folder, const std::string& stem) {
  // The first try has no number and the next starts at 2: with plan.json and plan-2.json taken,
  // the third pass returns plan-3.json.
  for (uint64_t n = 1;; ++n) {
    fs::path file = folder / (n == 1 ? stem + ".json" : fmt::format("{}-{}.json", stem, n));
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling symlink still counts as taken.
    const auto status = fs::symlink_status(file, ec);
    if (ec || !fs::exists(status)) return file;
  }
}

}  // namespace

// Returns a sentence to show in every case, success or refusal alike, so a caller cannot tell them
// apart by emptiness. Empty ids means the whole canvas.
std::string CanvasArrangements::save_arrangement(const std::vector<model::NodeId>& ids, std::string_view name) {
  const std::string trimmed(text::trim(name));
  if (trimmed.empty()) return "An arrangement needs a name";
  std::vector<model::StoredNode> chosen;
  for (const model::StoredNode& n : document().nodes) {
    // Walking the document keeps its node order, whatever the order of ids; a repeated id adds its
    // node once, and an id no longer on the canvas is skipped.
    if (ids.empty() || std::find(ids.begin(), ids.end(), n.id) != ids.end()) chosen.push_back(n);
  }
  if (chosen.empty()) return "Nothing to save on this canvas";
  if (!deps_.state_root) return "the arrangement was not saved: the data folder is not known";
  const ma::Arrangement arrangement = ma::Arrangement::from_selection(
      trimmed, chosen, document().connections, [this](model::NodeId id) { return deps_.note_text(id); });
  // Saving under a name already used makes a further numbered file beside the earlier one.
  const fs::path file = free_file(desk::arrangements::own_folder(*deps_.state_root), desk::arrangements::slug(trimmed));
  if (auto written = sys::write_private(file, ma::write_pretty(arrangement)); !written) {
    return fmt::format("the arrangement was not saved: {}", written.error().text());
  }
  return fmt::format("Saved arrangement \"{}\" ({} nodes); stamp it from the arrangements panel or the palette",
                     trimmed, arrangement.nodes.size());
}

}  // namespace korvale_desktop::canvas
