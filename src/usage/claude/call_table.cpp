#include "usage/claude/call_table.h"

#include <stdexcept>

namespace usage::claude {
namespace {

constexpr size_t kFirstSlots = 16;

}  // namespace

// The keys are digests already, but a saved state may hold any numbers:
// mixed, so that keys alike in their low bits still spread.
size_t CallTable::home(uint64_t key) const {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
}

size_t CallTable::probe(uint64_t key) const {
  const size_t mask = slots_.size() - 1;
  size_t i = home(key);
  while (slots_[i].used && slots_[i].entry.first != key) i = (i + 1) & mask;
  return i;
}

CallTable::iterator CallTable::find(uint64_t key) {
  if (size_ == 0) return end();
  const size_t i = probe(key);
  if (!slots_[i].used) return end();
  return {slots_.data() + i, slots_.data() + slots_.size()};
}

CallTable::const_iterator CallTable::find(uint64_t key) const {
  if (size_ == 0) return end();
  const size_t i = probe(key);
  if (!slots_[i].used) return end();
  return {slots_.data() + i, slots_.data() + slots_.size()};
}

CallState& CallTable::at(uint64_t key) {
  auto it = find(key);
  if (it == end()) throw std::out_of_range("no such call");
  return it->second;
}

const CallState& CallTable::at(uint64_t key) const {
  auto it = find(key);
  if (it == end()) throw std::out_of_range("no such call");
  return it->second;
}

std::pair<CallTable::iterator, bool> CallTable::try_emplace(uint64_t key) {
  // At most three quarters full, so probes stay short.
  if (4 * (size_ + 1) > 3 * slots_.size()) grow();
  const size_t i = probe(key);
  Slot& slot = slots_[i];
  const bool made = !slot.used;
  if (made) {
    slot.used = true;
    slot.entry.first = key;
    slot.entry.second = CallState{};
    ++size_;
  }
  return {iterator(&slot, slots_.data() + slots_.size()), made};
}

void CallTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_ = std::vector<Slot>(old.empty() ? kFirstSlots : 2 * old.size());
  for (Slot& slot : old) {
    if (!slot.used) continue;
    Slot& to = slots_[probe(slot.entry.first)];
    to.used = true;
    to.entry = std::move(slot.entry);
  }
}

void CallTable::erase_at(size_t hole) {
  const size_t mask = slots_.size() - 1;
  for (size_t j = (hole + 1) & mask; slots_[j].used; j = (j + 1) & mask) {
    // The call at j may fill the hole unless its home lies after the hole,
    // at or before j (going round the end).
    const size_t from_home = (j - home(slots_[j].entry.first)) & mask;
    if (from_home >= ((j - hole) & mask)) {
      slots_[hole].entry = std::move(slots_[j].entry);
      hole = j;
    }
  }
  slots_[hole].used = false;
  slots_[hole].entry = value_type{};
  --size_;
}

bool operator==(const CallTable& a, const CallTable& b) {
  if (a.size_ != b.size_) return false;
  for (const auto& [key, state] : a) {
    auto it = b.find(key);
    if (it == b.end() || !(it->second == state)) return false;
  }
  return true;
}

}  // namespace usage::claude
