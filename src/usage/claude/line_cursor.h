#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>

// A forward-only reader of strict JSON over one line of text, for decoding
// records in one pass without building a tree. Every call either consumes a
// whole token and answers true, or answers false and leaves the cursor
// failed; callers give up on the line at the first false.
namespace usage::claude {

class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : s_(text) {}

  void skip_space() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
  }
  bool at_end() const { return i_ >= s_.size(); }
  // The next byte after white space, or '\0' at the end.
  char peek() {
    skip_space();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  bool consume(char c);

  // A string value, escapes decoded. Raw control characters, bad escapes and
  // lone surrogates are refused. Only the start of the value is kept when
  // `limit` is given: at least its first `limit` bytes (all when shorter);
  // the rest is checked all the same.
  bool string(std::string& out, size_t limit = SIZE_MAX);
  // The same as a view: into the line when the string holds no escape,
  // else into a new text kept at the front of `keep`.
  bool string(std::string_view& out, std::forward_list<std::string>& keep);
  // The start of a string as `string` with a limit keeps it: a view into
  // the line when the string holds no escape, else the first `limit` bytes
  // (at least) unescaped into `scratch`.
  bool string_start(std::string_view& out, std::string& scratch, size_t limit);
  // The literal null / a boolean.
  bool null();
  bool boolean(bool& out);
  // An integer literal: digits with an optional minus, no fraction or
  // exponent, within the range of the type.
  bool unsigned_integer(uint64_t& out);
  bool signed_integer(int64_t& out);
  // Any number a double holds (integers converted).
  bool number(double& out);
  // Any value, passed over; containers nest at most `max_depth` deep (and
  // never more than 1024).
  bool skip_value(int max_depth);

  // Objects: begin_object consumes '{'; then, until end_object is true,
  // next_key reads a key and its ':' (with the ',' before every key but the
  // first).
  bool begin_object();
  bool end_object();  // true, consuming '}', when the object ends here
  bool next_key(std::string& key);
  // The same, the key given as a view: into the line when it holds no
  // escape (the usual case, nothing copied), else into `scratch`.
  bool next_key(std::string_view& key, std::string& scratch);
  bool begin_array();
  bool end_array();
  bool next_element();  // the ',' before every element but the first

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  // The raw literal of a number at the cursor.
  bool number_literal(std::string_view& raw, bool& fraction);
  bool skip_string();
  // A string without escapes as a view into the line; false, the cursor
  // unmoved, for any other string.
  bool plain_string(std::string_view& out);

  std::string_view s_;
  size_t i_ = 0;
  bool first_ = true;  // no member or element read yet in the innermost container
};

}  // namespace usage::claude
