#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "layer_review/pr/pr.h"

// Which request belongs to a branch on its forge, and its state (none,
// open, closed, merged with the time), read from the forge tool's JSON
// list; and the reader of the forges' ISO 8601 times. Blocks on child
// processes; no state.
namespace layer_review::pr {

namespace state {
struct NoRequest {
  friend bool operator==(const NoRequest&, const NoRequest&) = default;
};
struct Open {
  friend bool operator==(const Open&, const Open&) = default;
};
struct Closed {
  friend bool operator==(const Closed&, const Closed&) = default;
};
struct Merged {
  std::optional<std::int64_t> merged_at_ms;
  friend bool operator==(const Merged&, const Merged&) = default;
};
}  // namespace state
using PrState = std::variant<state::NoRequest, state::Open, state::Closed, state::Merged>;

// Lists the branch's requests with the forge's tool (same remote, forge
// and tool rules as open_pr; output read up to a few MiB, more is
// NoRequest) and picks one with state_from_list, testing a merged one
// against the local branch with git. A failing tool is ToolFailed with the
// first 300 characters of its standard error. Any thread; pushes nothing.
std::expected<PrState, PrError> pr_state(const std::filesystem::path& folder, std::string_view branch,
                                         const PrOptions& options);

// Asked for a merged request whose head commit the forge named: whether
// it counts for the local branch (true when that commit is not here or
// holds the branch's head; false when the branch moved on after the merge).
using MergedHeadCounts = std::function<bool(std::string_view forge_head)>;

// The state the tool's JSON list gives, any bytes at all: anything but an
// array of objects, or nothing that qualifies, is NoRequest. Requests from
// other repositories are skipped; of several, the highest of closed < open
// < merged wins, the earlier on a tie. Pure but for the callback.
PrState state_from_list(Forge forge, std::string_view list, const MergedHeadCounts& merged_head_counts);

// Milliseconds since the Unix epoch of "2026-12-20T09:30:00.5+01:00" and
// its kin; nothing for a text that does not read.
std::optional<std::int64_t> iso_ms(std::string_view text);

}  // namespace layer_review::pr
