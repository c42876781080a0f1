#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "usage/claude/tool_ids.h"
#include "usage/sample/sample.h"
#include "usage/sample/tokens.h"

// The calls a Claude Code parser folds streamed copies into, by the digest
// of their key. A transcript holds a call for every model request, so the
// table keeps its calls in one array (open addressing, linear probing)
// rather than a node each: a lookup is one cache miss, and making or
// dropping a call allocates nothing.
namespace usage::claude {

struct CallState {
  Tokens absolute;  // field-wise maximum of every reading so far
  uint64_t cache_write_short = 0;
  uint64_t cache_write_long = 0;
  ToolIds tools;  // key_hash of each tool_use block id seen
  CallStatus status = CallStatus::Ok;
  int64_t last_ms = 0;  // latest line time; 0: not seen yet
  // The parser holding it made it itself. Not saved: a call read from a
  // saved state may be one saved when lines naming only their request
  // reference were each a call of their own.
  bool made_here = false;

  // The saved members only: a call saved and read back is the same call.
  friend bool operator==(const CallState& a, const CallState& b) {
    return a.absolute == b.absolute && a.cache_write_short == b.cache_write_short &&
           a.cache_write_long == b.cache_write_long && a.tools == b.tools && a.status == b.status &&
           a.last_ms == b.last_ms;
  }
};

class CallTable {
 public:
  using value_type = std::pair<uint64_t, CallState>;

  // Visits the calls held, in no particular order.
  template <typename Slot, typename Value>
  class Iter {
   public:
    Iter(Slot* at, Slot* end) : at_(at), end_(end) { settle(); }
    Value& operator*() const { return at_->entry; }
    Value* operator->() const { return &at_->entry; }
    Iter& operator++() {
      ++at_;
      settle();
      return *this;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.at_ == b.at_; }

   private:
    friend class CallTable;
    void settle() {
      while (at_ != end_ && !at_->used) ++at_;
    }
    Slot* at_;
    Slot* end_;
  };

 private:
  struct Slot {
    value_type entry;
    bool used = false;
  };

 public:
  using iterator = Iter<Slot, value_type>;
  using const_iterator = Iter<const Slot, const value_type>;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  iterator begin() { return {slots_.data(), slots_.data() + slots_.size()}; }
  iterator end() { return {slots_.data() + slots_.size(), slots_.data() + slots_.size()}; }
  const_iterator begin() const { return {slots_.data(), slots_.data() + slots_.size()}; }
  const_iterator end() const { return {slots_.data() + slots_.size(), slots_.data() + slots_.size()}; }

  iterator find(uint64_t key);
  const_iterator find(uint64_t key) const;
  bool contains(uint64_t key) const { return find(key) != end(); }
  // The call under the key; fails (std::out_of_range) when there is none.
  CallState& at(uint64_t key);
  const CallState& at(uint64_t key) const;
  // The call under the key, made empty when there was none (true then).
  std::pair<iterator, bool> try_emplace(uint64_t key);
  CallState& operator[](uint64_t key) { return try_emplace(key).first->second; }
  void insert_or_assign(uint64_t key, CallState state) { (*this)[key] = std::move(state); }
  // Drops every call the predicate (given an entry) is true for; how many.
  template <typename Pred>
  size_t erase_if(Pred&& drop);
  void clear() {
    slots_.clear();
    size_ = 0;
  }

  // The same calls under the same keys, however they are placed.
  friend bool operator==(const CallTable& a, const CallTable& b);

 private:
  size_t home(uint64_t key) const;
  // The slot holding the key, else the free slot where it would go.
  size_t probe(uint64_t key) const;
  void grow();
  // Frees the slot, moving back the calls after it in its probe run that
  // may take it, so that no free slot cuts a run short.
  void erase_at(size_t slot);

  std::vector<Slot> slots_;  // a power of two in size, or empty
  size_t size_ = 0;
};

template <typename Pred>
size_t CallTable::erase_if(Pred&& drop) {
  size_t dropped = 0;
  for (size_t i = 0; i < slots_.size();) {
    if (slots_[i].used && drop(std::as_const(slots_[i].entry))) {
      erase_at(i);  // the same slot again: a later call may have moved into it
      ++dropped;
    } else {
      ++i;
    }
  }
  return dropped;
}

}  // namespace usage::claude
