#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <unordered_set>
#include <vector>

// The tool uses of one call, as a set of their id digests. Nearly every call
// makes none, one or two, so those are held in place: a call state costs no
// allocation of its own. Any more go to a hash set, so a line with thousands
// of tool uses stays linear.
namespace usage::claude {

class ToolIds {
 public:
  ToolIds() = default;
  ToolIds(std::initializer_list<uint64_t> ids) {
    for (uint64_t id : ids) insert(id);
  }
  ToolIds(const ToolIds& other);
  ToolIds& operator=(const ToolIds& other);
  ToolIds(ToolIds&&) noexcept = default;
  ToolIds& operator=(ToolIds&&) noexcept = default;
  ~ToolIds() = default;

  // True when the id was not in the set yet.
  bool insert(uint64_t id);
  bool contains(uint64_t id) const;
  size_t size() const { return held_ + (more_ ? more_->size() : 0); }
  bool empty() const { return size() == 0; }
  void clear() {
    held_ = 0;
    more_.reset();
  }
  // Every id, in no particular order.
  std::vector<uint64_t> ids() const;
  void insert_all(const ToolIds& other);

  // As sets: the same ids, whichever were held in place.
  friend bool operator==(const ToolIds& a, const ToolIds& b);

 private:
  static constexpr size_t kHeld = 2;
  std::array<uint64_t, kHeld> first_{};
  uint8_t held_ = 0;                                   // ids in first_
  std::unique_ptr<std::unordered_set<uint64_t>> more_;  // the rest, once first_ is full
};

}  // namespace usage::claude
