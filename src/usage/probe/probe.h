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
  // Records in `found` the needles that start at p[i].
  void try_at(const char* p, size_t n, size_t i, uint64_t& found) const;
  // The quotes and backslashes found sixteen / thirty-two bytes at a time.
  size_t blocks16(const char* p, size_t n, bool first_only, uint64_t& found) const;
  size_t blocks32(const char* p, size_t n, bool first_only, uint64_t& found) const;

  std::vector<std::string_view> needles_;
  // Each needle's first eight bytes (fewer for a shorter one) and the mask
  // of those bytes, compared as one word before anything longer.
  std::vector<uint64_t> head_;
  std::vector<uint64_t> head_mask_;
  // By the first byte (quote, backslash) and the second byte: the needles
  // that begin so.
  std::array<std::array<uint64_t, 256>, 2> by_start_{};
  // By the third and the fourth byte: the needles that may have it there
  // (a needle too short to reach it, any byte). A place whose three masks
  // share no bit starts no needle, and most quotes in a line are such
  // places: keys that begin as a needle does but go on otherwise.
  std::array<std::array<uint64_t, 256>, 2> by_later_{};
  // The distinct second and third bytes of the needles that begin with a
  // quote and of those that begin with a backslash: a quote or backslash
  // followed by none of them starts no needle, and is passed over in the
  // block loops. More than kFilterBytes of one kind (or, for the third,
  // a needle of two bytes): that byte does not filter for the kind.
  static constexpr size_t kFilterBytes = 8;
  struct Filter {
    std::array<char, kFilterBytes> bytes{};
    size_t count = 0;
    bool add(char c);  // false once the filter is past use
    bool usable() const { return count <= kFilterBytes; }
  };
  std::array<std::array<Filter, 2>, 2> filters_{};  // [kind][second, third]
};

}  // namespace usage::probe
