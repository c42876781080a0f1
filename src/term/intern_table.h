#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace term {

// Values that cells refer to by a small number: the URIs of hyperlinks and
// the characters of clusters. Equal values share one entry. When the table
// is full its owner compacts it: `compact` keeps only the entries still
// marked used and returns how old numbers map to new ones.
template <typename Value>
class InternTable {
 public:
  // Numbers handed out are first_id .. first_id + capacity - 1.
  InternTable(std::uint32_t first_id, std::size_t capacity) : first_id_(first_id), capacity_(capacity) {}

  std::optional<std::uint32_t> intern(const Value& value) {
    if (auto it = index_.find(value); it != index_.end()) return it->second;
    if (values_.size() >= capacity_) return std::nullopt;
    const auto id = static_cast<std::uint32_t>(first_id_ + values_.size());
    values_.push_back(value);
    index_.emplace(value, id);
    return id;
  }

  const Value* get(std::uint32_t id) const {
    if (id < first_id_ || id - first_id_ >= values_.size()) return nullptr;
    return &values_[id - first_id_];
  }

  bool full() const { return values_.size() >= capacity_; }
  std::size_t size() const { return values_.size(); }
  std::uint32_t first_id() const { return first_id_; }

  // `used[i]` tells whether number first_id + i is still referred to. The
  // result maps each old number (index old - first_id) to its new number.
  std::vector<std::uint32_t> compact(const std::vector<bool>& used) {
    std::vector<std::uint32_t> remap(values_.size(), 0);
    std::vector<Value> kept;
    index_.clear();
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (i >= used.size() || !used[i]) continue;
      const auto id = static_cast<std::uint32_t>(first_id_ + kept.size());
      remap[i] = id;
      index_.emplace(values_[i], id);
      kept.push_back(std::move(values_[i]));
    }
    values_ = std::move(kept);
    return remap;
  }

 private:
  std::uint32_t first_id_;
  std::size_t capacity_;
  std::vector<Value> values_;
  std::unordered_map<Value, std::uint32_t> index_;
};

}  // namespace term
