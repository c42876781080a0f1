#include "usage/claude/tool_ids.h"

#include <algorithm>

namespace usage::claude {

bool ToolIds::contains(uint64_t id) const {
  const auto held_end = first_.begin() + held_;
  return std::find(first_.begin(), held_end, id) != held_end || more_.contains(id);
}

bool ToolIds::insert(uint64_t id) {
  if (contains(id)) return false;
  if (held_ < kHeld) {
    first_[held_++] = id;
  } else {
    more_.insert(id);
  }
  return true;
}

std::vector<uint64_t> ToolIds::ids() const {
  std::vector<uint64_t> all(first_.begin(), first_.begin() + held_);
  all.insert(all.end(), more_.begin(), more_.end());
  return all;
}

void ToolIds::insert_all(const ToolIds& other) {
  for (size_t i = 0; i < other.held_; ++i) insert(other.first_[i]);
  for (uint64_t id : other.more_) insert(id);
}

bool operator==(const ToolIds& a, const ToolIds& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.held_; ++i) {
    if (!b.contains(a.first_[i])) return false;
  }
  return std::all_of(a.more_.begin(), a.more_.end(), [&](uint64_t id) { return b.contains(id); });
}

}  // namespace usage::claude
