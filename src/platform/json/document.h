#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/error.h"

// A parsed JSON text: a flat array of nodes in document order that point into
// the caller's text. Nothing is converted while parsing; strings are unescaped
// and numbers read only when a reader asks for them, at the width it wants.
//
// The parser is strict JSON: one value, surrounded only by white space;
// nesting deeper than kMaxDepth refused (never a stack overflow); strings
// must be valid UTF-8 with valid escapes. Objects keep every member in order,
// repeated keys included: whoever reads them decides what a repeat means.
namespace json {

enum class Kind : uint8_t { Null, False, True, Number, String, Array, Object };

// Containers may nest this deep; one more level is refused.
inline constexpr int kMaxDepth = 127;

using NodeId = uint32_t;

struct Node {
  uint32_t begin = 0;  // first byte of the value in the text
  uint32_t end = 0;    // one past its last byte
  NodeId next = 0;     // the node after this value's whole subtree
  uint32_t count = 0;  // array elements, or object members
  Kind kind = Kind::Null;
  uint8_t flags = 0;
};

// Node flags.
inline constexpr uint8_t kEscaped = 1;   // string holds at least one escape
inline constexpr uint8_t kNegative = 2;  // number starts with '-'
inline constexpr uint8_t kFloat = 4;     // number has a fraction or an exponent

class Document {
 public:
  // Parses `text`, which must outlive the document.
  static std::expected<Document, Error> parse(std::string_view text);

  std::string_view text() const { return text_; }
  const Node& node(NodeId id) const { return nodes_[id]; }
  NodeId root() const { return 0; }

  // The literal bytes of a value, as written in the text.
  std::string_view raw(NodeId id) const {
    return text_.substr(nodes_[id].begin, nodes_[id].end - nodes_[id].begin);
  }

  // The contents of a string node, unescaped. Without escapes this is a view
  // into the text; otherwise `scratch` receives the unescaped bytes.
  std::string_view string(NodeId id, std::string& scratch) const;
  std::string string(NodeId id) const;

  // First element of an array or first key of an object (members are stored
  // as key node, value node). Step with node(id).next.
  NodeId first_child(NodeId id) const { return id + 1; }

  // Line and column of a byte offset, for error messages.
  Position position_of(uint32_t offset) const;

 private:
  std::string_view text_;
  std::vector<Node> nodes_;
  friend class Parser;
};

}  // namespace json
