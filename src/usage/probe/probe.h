#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

// A quick look at a transcript line before any JSON is read: which of a
// few fixed byte strings it holds, found in one pass. Every one begins with
// a quote or a backslash, so only those bytes are looked at (sixteen bytes
// at a time); most of a line is text that holds neither often.
//
//   static const usage::probe::Needles kMarks{R"("token_count")", R"(\u)"};
//   if (kMarks.any(line)) parse(line);
//
// A plain value, safe to share between threads once made.
namespace usage::probe {

class Needles {
 public:
  // At most 64 needles, each at least two bytes long and beginning with '"'
  // or '\\'; anything else is a programming error and aborts.
  Needles(std::initializer_list<std::string_view> needles);

  // Bit i set: needle i occurs in `text`, as a plain substring search would
  // find it.
  uint64_t found(std::string_view text) const { return scan(text, false); }
  // Whether any needle occurs; stops at the first.
  bool any(std::string_view text) const { return scan(text, true) != 0; }

 private:
  uint64_t scan(std::string_view text, bool first_only) const;

  std::vector<std::string_view> needles_;
  // Each needle's first eight bytes (fewer for a shorter one) and the mask
  // of those bytes, compared as one word before anything longer.
  std::vector<uint64_t> head_;
  std::vector<uint64_t> head_mask_;
  // By the first byte (quote, backslash) and the second byte: the needles
  // that begin so.
  std::array<std::array<uint64_t, 256>, 2> by_start_{};
};

}  // namespace usage::probe
