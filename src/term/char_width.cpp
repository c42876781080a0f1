#include "term/char_width.h"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace term {
namespace {

struct WidthRange {
  char32_t first;
  char32_t last;
  int width;
};

constexpr WidthRange kRanges[] = {
#include "term/char_width_table.inc"
};

constexpr char32_t kCodePoints = 0x110000;
constexpr std::size_t kBlock = 256;
constexpr std::size_t kBlocks = kCodePoints / kBlock;

// Two stages: the block of a code point, then its width inside the block.
// Most blocks are alike (all width 1, or all unassigned), so they share one
// copy; the whole table is some tens of kilobytes.
class WidthTable {
 public:
  WidthTable() {
    std::vector<std::int8_t> all(kCodePoints, 1);
    for (const WidthRange& r : kRanges)
      for (char32_t c = r.first; c <= r.last; ++c) all[c] = static_cast<std::int8_t>(r.width);
    std::unordered_map<std::string, std::uint16_t> seen;
    for (std::size_t b = 0; b < kBlocks; ++b) {
      const std::int8_t* block = all.data() + b * kBlock;
      std::string key(reinterpret_cast<const char*>(block), kBlock);
      const auto next = static_cast<std::uint16_t>(seen.size());
      const auto [it, added] = seen.emplace(std::move(key), next);
      if (added) blocks_.insert(blocks_.end(), block, block + kBlock);
      index_[b] = it->second;
    }
  }

  int width(char32_t ch) const {
    if (ch >= kCodePoints) return -1;
    return blocks_[std::size_t{index_[ch / kBlock]} * kBlock + ch % kBlock];
  }

 private:
  std::array<std::uint16_t, kBlocks> index_{};
  std::vector<std::int8_t> blocks_;
};

// Never freed: a terminal's output thread may still be reading widths while
// the process ends.
const WidthTable& table() {
  static const WidthTable& instance = *new WidthTable();
  return instance;
}

}  // namespace

int wcwidth_of(char32_t ch) { return table().width(ch); }

}  // namespace term
