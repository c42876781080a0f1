#pragma once

#include <string>
#include <string_view>

#include "platform/json/document.h"
#include "platform/json/error.h"
#include "platform/text/quoted.h"

// The state of one typed read over a parsed document, and the error texts
// every codec shares. Codecs report a fault by calling one of the fail
// functions, which unwind to the entry point (json::read and friends); no
// exception ever leaves this library.
namespace json {

struct DecodeFailure {
  std::string message;
  uint32_t offset;  // where reading stopped: one past the offending value
};

// How the text being read came about. A buffered value is one the program
// read whole before (an envelope whose tag had to be found first); some
// unions accept more there than on a line of their own.
enum ReadMode : unsigned {
  kPlainText = 0,
  kBufferedValue = 1u << 0,
};

class Reader {
 public:
  Reader(const Document& doc, bool with_positions, unsigned mode = kPlainText)
      : doc_(doc), with_positions_(with_positions), mode_(mode) {}

  const Document& doc() const { return doc_; }
  const Node& node(NodeId id) const { return doc_.node(id); }
  bool with_positions() const { return with_positions_; }
  unsigned mode() const { return mode_; }

  // The text of a string node (key or value), unescaped. Valid until the
  // next call.
  std::string_view text(NodeId id) { return doc_.string(id, scratch_); }

  // A member key that an enclosing tagged union owns; records skip it even
  // when they refuse unknown members.
  std::string_view owned_key() const { return owned_key_; }
  void set_owned_key(std::string_view key) { owned_key_ = key; }

  [[noreturn]] void fail(NodeId at, std::string message) const;
  // "invalid type: <found>, expected <expected>"
  [[noreturn]] void invalid_type(NodeId at, std::string_view expected) const;
  // "invalid value: <found>, expected <expected>"
  [[noreturn]] void invalid_value(NodeId at, std::string_view expected) const;
  // "unknown variant `<name>`, expected one of `a`, `b`, `c`"
  [[noreturn]] void unknown_variant(NodeId at, std::string_view name, const std::string_view* names,
                                    size_t count) const;

  // How a value is named in an error: "string \"x\"", "integer `5`",
  // "floating point `1.5`", "boolean `true`", "null", "sequence", "map".
  std::string found(NodeId id) const;

 private:
  const Document& doc_;
  bool with_positions_;
  unsigned mode_;
  std::string scratch_;
  std::string_view owned_key_;
};

// Error messages quote texts the way the text layer does.
using text::debug_quoted;

// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`".
std::string expected_one_of(const std::string_view* names, size_t count);

// Converts a failure to the public error, with or without its position.
Error to_error(const Document& doc, const DecodeFailure& failure, bool with_positions);

}  // namespace json
