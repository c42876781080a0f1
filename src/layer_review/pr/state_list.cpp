// Reading the forge tool's list of requests for a branch. The bytes come
// from an outside program: nothing about their shape is trusted.
#include <algorithm>

#include "layer_review/pr/state.h"
#include "platform/json/tree.h"

namespace layer_review::pr {

namespace {

struct Fields {
  std::string_view state;
  std::string_view merged_at;
  std::string_view head;
};

// These names must agree with the fields `list_args` requests through `--json`. An entry without
// its state is skipped, while a missing time or head only drops that detail.
constexpr Fields kGitHubFields{"state", "mergedAt", "headRefOid"};
constexpr Fields kGitLabFields{"state", "merged_at", "sha"};

// NoRequest 0, Closed 1, Open 2, Merged 3, by the variant's order.
int rank_of(const PrState& state) {
  // `kRanks` is indexed by the variant's position: `Open` is at 1 and ranks 2, `Closed` is at 2
  // and ranks 1. The assertion checks the count alone, so reordering the alternatives means
  // reordering this table too.
  static_assert(std::variant_size_v<PrState> == 4);
  constexpr int kRanks[] = {0, 2, 1, 3};
  return kRanks[state.index()];
}

const json::Tree* member(const json::Tree& object, std::string_view name) {
  const auto found = object.find(std::string(name));
  return found == object.end() ? nullptr : &*found;
}

// A value of another type, such as a null time, counts as missing. The pointer leads into the tree
// and is valid only as long as the tree is.
const std::string* string_member(const json::Tree& object, std::string_view name) {
  const json::Tree* value = member(object, name);
  return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

bool from_other_repository(Forge forge, const json::Tree& entry) {
  if (forge == Forge::GitHub) {
    const json::Tree* cross = member(entry, "isCrossRepository");
    return cross != nullptr && cross->is_boolean() && cross->get<bool>();
  }
  // Missing ids count as null, so two missing ids are the same project.
  static const json::Tree kNull;
  // The ids are compared as JSON values of whatever type. With one id present and the other
  // missing, the entry counts as foreign and is skipped.
  const json::Tree* source = member(entry, "source_project_id");
  const json::Tree* target = member(entry, "target_project_id");
  return (source != nullptr ? *source : kNull) != (target != nullptr ? *target : kNull);
}

std::optional<PrState> entry_state(Forge forge, const json::Tree& entry, const MergedHeadCounts& merged_head_counts) {
  const Fields& fields = forge == Forge::GitHub ? kGitHubFields : kGitLabFields;
  const std::string* state = string_member(entry, fields.state);
  if (state == nullptr || state->empty()) return std::nullopt;
  // Lower-casing ASCII letters lets "MERGED" and "merged" take the same path, whatever the locale.
  std::string lower = *state;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  if (lower == "open" || lower == "opened") return state::Open{};
  if (lower == "closed") return state::Closed{};
  if (lower != "merged") return std::nullopt;
  const std::string* head = string_member(entry, fields.head);
  // Asked only for merged entries, since the callback `pr_state` passes runs git. A refused entry
  // is dropped entirely, so an open or closed request in the same list can still win. Without a
  // head there is nothing to test, and the merge counts.
  if (head != nullptr && !head->empty() && !merged_head_counts(*head)) return std::nullopt;
  const std::string* merged_at = string_member(entry, fields.merged_at);
  return state::Merged{merged_at != nullptr ? iso_ms(*merged_at) : std::nullopt};
}

}  // namespace

PrState state_from_list(Forge forge, std::string_view list, const MergedHeadCounts& merged_head_counts) {
  auto tree = json::parse_tree(list);
  if (!tree || !tree->is_array()) return state::NoRequest{};
  PrState best = state::NoRequest{};
  for (const json::Tree& entry : *tree) {
    if (!entry.is_object() || from_other_repository(forge, entry)) continue;
    auto state = entry_state(forge, entry, merged_head_counts);
    // The strict comparison keeps the earlier of two equals. For closed, open, open the best rank
    // goes 0, 1, 2 and the second open changes nothing.
    if (state && rank_of(best) < rank_of(*state)) best = std::move(*state);
  }
  return best;
}

}  // namespace layer_review::pr
