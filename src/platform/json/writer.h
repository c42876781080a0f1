#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Writes JSON text into a string, compact or pretty (two-space indent, one
// member per line, "key": value, empty containers as {} and []).
//
// Strings are written as valid UTF-8 whatever bytes they hold: an invalid
// sequence becomes U+FFFD, so a writer never produces text a reader refuses.
// Floats are written as the shortest text that reads back to the same value;
// a non-finite number is never written: the writer throws NonFinite, which
// the typed writers turn into an error.
namespace json {

struct NonFinite : std::runtime_error {
  NonFinite() : std::runtime_error("non-finite number cannot be written") {}
};

class Writer {
 public:
  explicit Writer(std::string& out, bool pretty = false) : out_(out), pretty_(pretty) {}

  void null();
  void boolean(bool value);
  void integer(uint64_t value);
  void integer(int64_t value);
  void number(double value);  // 64-bit float
  void number(float value);   // 32-bit float, shortest text for its own width
  void string(std::string_view value);
  // A compact array of integers 0-255, written from a table.
  void byte_values(const uint8_t* data, size_t size);
  // An already encoded JSON value, written as it stands.
  void raw(std::string_view json_text);

  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();

  bool pretty() const { return pretty_; }

 private:
  void before_value();
  void newline_indent(size_t depth);

  struct Level {
    bool is_object;
    bool empty;
  };

  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<Level> stack_;
};

// Appends `value` as a quoted JSON string.
void append_quoted(std::string& out, std::string_view value);

// Shortest round-trip text of a float in the style JSON writers use: a
// decimal point or exponent always present ("1.0", "1.5", "1e21", "1e-7").
std::string format_double(double value);
std::string format_float(float value);

}  // namespace json
