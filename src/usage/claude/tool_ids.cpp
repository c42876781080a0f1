/*
 * Keeps a set of ids in two places: the first two in a small array, later ones in a hash set made
 * on demand. insert looks in both first, so an id sits in one place only.
 */
#include "usage/claude/tool_ids.h"

#include <algorithm>

namespace usage::claude {

ToolIds::ToolIds(const ToolIds& other)
    : first_(other.first_),
      held_(other.held_),
      more_(other.more_ ? std::make_unique<std::unordered_set<uint64_t>>(*other.more_) : nullptr) {}

ToolIds& ToolIds::operator=(const ToolIds& other) {
  // The temporary picks the move assignment, so this does not call itself.
  if (this != &other) *this = ToolIds(other);
  return *this;
}

bool ToolIds::contains(uint64_t id) const {
  const auto held_end = first_.begin() + held_;
  return std::find(first_.begin(), held_end, id) != held_end || (more_ && more_->contains(id));
}

bool ToolIds::insert(uint64_t id) {
  if (contains(id)) return false;
  if (held_ < kHeld) {
    first_[held_++] = id;
    return true;
  }
  if (!more_) more_ = std::make_unique<std::unordered_set<uint64_t>>();
  more_->insert(id);
  return true;
}

std::vector<uint64_t> ToolIds::ids() const {
  std::vector<uint64_t> all(first_.begin(), first_.begin() + held_);
  if (more_) all.insert(all.end(), more_->begin(), more_->end());
  return all;
}

void ToolIds::insert_all(const ToolIds& other) {
  for (uint64_t id : other.ids()) insert(id);
}

bool operator==(const ToolIds& a, const ToolIds& b) {
  // Neither side holds an id twice, so equal sizes and one-way containment prove equality.
  if (a.size() != b.size()) return false;
  const std::vector<uint64_t> ids = a.ids();
  return std::all_of(ids.begin(), ids.end(), [&](uint64_t id) { return b.contains(id); });
}

}  // namespace usage::claude
