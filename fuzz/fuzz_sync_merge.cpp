// Any bytes as three versions of a synced document (base, this computer's,
// the other's, split at 0x00; the first byte picks the document): putting
// this computer's change back never fails but with a refusal, a version of
// a newer build's or one holding an entry the store drops is refused, what
// it writes reads whole as the document, a change put back over itself
// changes nothing and names nothing, and what a merge changes is said
// entry by entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/cloud/sync/changes/changes.h"
#include "korvale-desktop/cloud/sync/merge.h"
#include "korvale-desktop/cloud/sync/readable.h"

namespace ss = korvale_desktop::cloud::sync;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr const char* kNames[] = {"agent-accounts", "agent-caps", "agent-roles", "arrangement:x-1"};
  const std::string name = kNames[data[0] % 4];
  std::vector<std::string> parts(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0 && parts.size() < 3) {
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }
  parts.resize(3);
  const std::optional<std::string> base = parts[0].empty() ? std::nullopt : std::optional(parts[0]);
  auto merged = ss::merge_back(name, base, parts[1], parts[2]);
  // A newer build's version is refused, never merged into what this build
  // cannot read.
  if (merged && (ss::newer_build(name, parts[1]) || ss::newer_build(name, parts[2]))) std::abort();
  // An entry the store drops would go as if deleted.
  if (merged && (ss::dropped_entries(name, parts[1]) != 0u || ss::dropped_entries(name, parts[2]) != 0u)) std::abort();
  if (merged) {
    if (ss::dropped_entries(name, merged->bytes) != 0u) std::abort();
    auto again = ss::merge_back(name, merged->bytes, merged->bytes, merged->bytes);
    if (!again || !again->both_changed.empty() || again->bytes != merged->bytes) std::abort();
    if (!ss::entry_changes(name, parts[2], merged->bytes)) std::abort();
    const auto none = ss::entry_changes(name, merged->bytes, merged->bytes);
    if (!none || !none->empty()) std::abort();
    auto under = ss::merge_under(name, parts[2], merged->bytes, parts[2]);
    if (!under || ss::dropped_entries(name, under->bytes) != 0u) std::abort();
  }
  std::set<std::string> keys;
  for (const auto& entry : merged ? merged->both_changed : std::vector<settings_sync::Entry>{}) keys.insert(entry.key);
  if (auto put = ss::put_back(name, keys, parts[1], parts[2]); put && !ss::readable(name, put->bytes)) std::abort();
  return 0;
}
