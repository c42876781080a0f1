#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/document.h"
#include "platform/text/same_bytes.h"

// A forward-only reader of one JSON text that builds nothing: it walks
// objects and arrays member by member and hands out values as views of
// their bytes, so a reader that wants three members of a long line pays for
// checking the line, never for a tree or a copy of it.
//
// It is exactly as strict as Document::parse: a text one refuses the other
// refuses too (nesting, escapes, UTF-8, numbers beyond the double range,
// trailing bytes), so a reader may switch between them without taking or
// dropping a line. The first fault sticks: every later call answers false
// or nothing, and end() tells whether the whole text was one good value.
//
//   json::Pull p(line);
//   std::array<std::optional<std::string_view>, 2> found;
//   if (!p.members(std::array<std::string_view, 2>{"type", "data"}, found) || !p.end()) return;
//
// Values handed out are raw (a string keeps its quotes and escapes); the
// free functions below read them.
namespace json {

Kind pulled_kind(std::string_view raw);

class Pull {
 public:
  explicit Pull(std::string_view text);

  bool ok() const { return !failed_; }
  // The kind of the value at the cursor, by its first byte; nothing at a
  // fault or where no value can start.
  std::optional<Kind> peek();

  // Objects: object() consumes '{'; then each key() gives the next member's
  // key (raw, without its quotes) and consumes its ':', until it answers
  // false at the closing '}' (or at a fault: see ok()).
  bool object();
  bool key(std::string_view& raw_key);
  // Arrays: array() consumes '['; element() is true while another element
  // follows (the cursor then stands on it).
  bool array();
  bool element();

  // The value at the cursor, checked and passed over: its bytes.
  std::optional<std::string_view> value();

  // The members of the object at the cursor whose keys are `names`, in one
  // pass: found[i] is the first member named names[i] (a repeat is checked
  // and passed over). False, nothing found, when the value is no object or
  // the text is bad.
  template <size_t N>
  bool members(const std::array<std::string_view, N>& names, std::array<std::optional<std::string_view>, N>& found);

  // The same, handing each wanted member to `visit(i)` with the cursor on
  // its value, which visit must read whole (value(), members(),
  // each_member()). The value's bytes (a value that is no object is passed
  // over, visiting nothing), or nothing when the text is bad.
  template <size_t N, typename Visit>
  std::optional<std::string_view> each_member(const std::array<std::string_view, N>& names, Visit&& visit);

  // True when the text held one good value and only white space after it.
  bool end();

 private:
  bool fail() {
    failed_ = true;
    return false;
  }
  // One compare settles the usual byte: no white space is above the space.
  void skip_space() {
    while (i_ < n_ && static_cast<unsigned char>(p_[i_]) <= ' ' &&
           (p_[i_] == ' ' || p_[i_] == '\n' || p_[i_] == '\r' || p_[i_] == '\t')) {
      ++i_;
    }
  }
  bool open(char bracket);
  bool close_or_comma(char closer);
  bool string();
  bool escape();
  bool utf8_sequence();
  bool number();
  bool literal(std::string_view word);
  bool scalar();
  bool skip_container();
  // Whether the key key() gave last is `name`.
  // Length and first byte first: most keys differ there.
  bool key_matches(std::string_view raw_key, std::string_view name) {
    if (key_escaped_) return escaped_key_matches(raw_key, name);
    return raw_key.size() == name.size() && (name.empty() || raw_key[0] == name[0]) &&
           text::same_bytes(raw_key.data(), name.data(), name.size());
  }
  static bool escaped_key_matches(std::string_view raw_key, std::string_view name);

  const char* p_;
  uint32_t n_;
  uint32_t i_ = 0;
  int depth_ = 0;  // containers open around the cursor
  // One bit per open container, set for an object.
  std::array<uint64_t, 2> objects_{};
  bool first_ = false;      // the innermost container has given nothing yet
  bool owe_value_ = false;  // a key or element was given, its value not yet read
  bool failed_ = false;
  bool whole_ = false;  // the top-level value has been read
  bool escaped_ = false;      // the last string read held an escape
  bool key_escaped_ = false;  // the last key did
};

// Readers of raw values, as the tree readers read them.
// A string's contents, unescaped (into `scratch` when it holds an escape);
// nothing for any other value.
std::optional<std::string_view> pulled_string(std::string_view raw, std::string& scratch);
// A string's contents between its quotes (a key as key() gives it),
// unescaped into `scratch` when it holds an escape.
std::string_view unescaped(std::string_view body, std::string& scratch);
// An integer literal without sign, fraction or exponent, within 64 bits.
std::optional<uint64_t> pulled_unsigned(std::string_view raw);
// An integer literal without fraction or exponent, within the signed range.
std::optional<int64_t> pulled_signed(std::string_view raw);
// Any number, as a double (an underflow reads as zero).
std::optional<double> pulled_double(std::string_view raw);
// The kind of a raw value, by its first byte.
Kind pulled_kind(std::string_view raw);

template <size_t N, typename Visit>
std::optional<std::string_view> Pull::each_member(const std::array<std::string_view, N>& names, Visit&& visit) {
  if (peek() != Kind::Object) return value();
  const uint32_t begin = i_;
  object();
  std::array<bool, N> seen{};
  // The names' lengths, a bit each (64 bytes and more share the top one):
  // an unescaped key of no such length is none of them, whatever its bytes.
  uint64_t lengths = 0;
  for (std::string_view name : names) lengths |= uint64_t{1} << (name.size() < 63 ? name.size() : 63);
  std::string_view k;
  while (key(k)) {
    size_t i = 0;
    if (!key_escaped_ && (lengths >> (k.size() < 63 ? k.size() : 63) & 1) == 0) i = N;
    while (i < N && (seen[i] || !key_matches(k, names[i]))) ++i;
    if (i == N) {
      if (!value()) break;
      continue;
    }
    seen[i] = true;
    visit(i);
    if (failed_) break;
  }
  if (failed_) return std::nullopt;
  return std::string_view(p_ + begin, i_ - begin);
}

template <size_t N>
bool Pull::members(const std::array<std::string_view, N>& names,
                   std::array<std::optional<std::string_view>, N>& found) {
  found = {};
  const std::optional<std::string_view> read = each_member(names, [&](size_t i) { found[i] = value(); });
  if (!read || pulled_kind(*read) != Kind::Object) {
    found = {};
    return false;
  }
  return true;
}

}  // namespace json
