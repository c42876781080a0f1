#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <span>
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

enum class Kind : uint8_t {
  Null,
  False,
  True,
  Number,
  String,
  Array,
  Object
};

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
// An array whose elements are all small unsigned integer literals (one to
// three digits) is kept as one node: terminal output travels as arrays of
// byte values, and a node per byte would cost more than the bytes. Its
// element nodes are made only if somebody walks them (first_child).
inline constexpr uint8_t kPacked = 8;

class Document {
 public:
  // Parses `text`, which must outlive the document.
  static std::expected<Document, Error> parse(std::string_view text);

  // Out of line: every typed reader destroys a document, and the inline
  // destructor of its containers would be copied into each of them.
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  std::string_view text() const { return text_; }
  const Node& node(NodeId id) const { return (id & kExpandedBit) ? expanded_[id & ~kExpandedBit] : nodes_[id]; }
  NodeId root() const { return 0; }

  // The literal bytes of a value, as written in the text.
  std::string_view raw(NodeId id) const {
    const Node& n = node(id);
    return text_.substr(n.begin, n.end - n.begin);
  }

  // The contents of a string node, unescaped. Without escapes this is a view
  // into the text; otherwise `scratch` receives the unescaped bytes.
  std::string_view string(NodeId id, std::string& scratch) const;
  std::string string(NodeId id) const;

  // The values of a packed array, decoded while parsing (empty for any
  // other node), so readers of byte arrays never scan the text again.
  std::span<const uint16_t> packed_values(NodeId id) const;

  // First element of an array or first key of an object (members are stored
  // as key node, value node). Step with node(id).next. Walking a packed
  // array makes its element nodes on first use, so a document is read from
  // one thread at a time.
  NodeId first_child(NodeId id) const { return (node(id).flags & kPacked) ? expand(id) : id + 1; }

  // Line and column of a byte offset, for error messages.
  Position position_of(uint32_t offset) const;

 private:
  static constexpr NodeId kExpandedBit = 0x80000000u;
  NodeId expand(NodeId packed) const;

  std::string_view text_;
  std::vector<Node> nodes_;
  // Element nodes of packed arrays that were walked; a deque, so references
  // to nodes stay valid while more are made.
  mutable std::deque<Node> expanded_;
  std::vector<uint16_t> packed_values_;
  std::vector<std::pair<NodeId, uint32_t>> packed_index_;  // array node, first value
  mutable std::vector<std::pair<NodeId, NodeId>> expanded_index_;
  friend class Parser;
};

}  // namespace json
