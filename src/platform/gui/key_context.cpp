/*
 * Turns predicate text into a tree of shared, constant nodes by recursive descent, then evaluates
 * that tree against a focus path. Each parse level calls the next tighter one, so ! binds before
 * && and && before ||. A failure at any level is handed straight up with the offset reached.
 */
#include "platform/gui/key_context.h"

#include <cctype>

namespace gui {

// Name uses only the name, Not only a, while And and Or need both children; eval_node dereferences
// them unchecked.
struct KeyContextPredicate::Node {
  enum Kind {
    Name,
    Not,
    And,
    Or
  } kind;
  std::string name;
  std::shared_ptr<const Node> a, b;
};

namespace {

using NodePtr = std::shared_ptr<const KeyContextPredicate::Node>;
using Node = KeyContextPredicate::Node;

// Holds a view, so the text must outlive the parser; names and error texts are copied out.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::expected<NodePtr, Error> parse() {
    auto n = parse_or();
    if (!n) return n;
    skip();
    // parse_or stops quietly at what it can't continue with, so leftovers have to be caught here.
    if (pos_ != s_.size()) return fail("unexpected text");
    return n;
  }

 private:
  std::unexpected<Error> fail(std::string_view why) {
    return std::unexpected(Error::bad_context(std::string(why), pos_, std::string(s_)));
  }
  void skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // Blanks are skipped even when the token is absent, which puts later error offsets on the next
  // visible character.
  bool eat(std::string_view tok) {
    skip();
    if (s_.substr(pos_).starts_with(tok)) {
      pos_ += tok.size();
      return true;
    }
    return false;
  }
  std::expected<NodePtr, Error> parse_or() {
    auto left = parse_and();
    if (!left) return left;
    while (eat("||")) {
      auto right = parse_and();
      if (!right) return right;
      // Nests to the left: "A || B && C" becomes Or(A, And(B, C)).
      left = std::make_shared<const Node>(Node{Node::Or, {}, *left, *right});
    }
    return left;
  }
  std::expected<NodePtr, Error> parse_and() {
    auto left = parse_unary();
    if (!left) return left;
    while (eat("&&")) {
      auto right = parse_unary();
      if (!right) return right;
      left = std::make_shared<const Node>(Node{Node::And, {}, *left, *right});
    }
    return left;
  }
  std::expected<NodePtr, Error> parse_unary() {
    if (eat("!")) {
      auto inner = parse_unary();
      if (!inner) return inner;
      return std::make_shared<const Node>(Node{Node::Not, {}, *inner, nullptr});
    }
    if (eat("(")) {
      auto inner = parse_or();
      if (!inner) return inner;
      if (!eat(")")) return fail("missing )");
      return inner;
    }
    skip();
    size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' ||
                                s_[pos_] == '-' || s_[pos_] == ':')) {
      ++pos_;
    }
    if (start == pos_) return fail("expected a context name");
    return std::make_shared<const Node>(
        Node{Node::Name, std::string(s_.substr(start, pos_ - start)), nullptr, nullptr});
  }

  std::string_view s_;
  size_t pos_ = 0;
};

std::optional<int> eval_node(const Node& n, const ContextPath& path) {
  switch (n.kind) {
    case Node::Name:
      // Searches from the deepest element up, so the first hit is the deepest.
      for (int i = static_cast<int>(path.size()) - 1; i >= 0; --i) {
        for (auto& name : path[i]) {
          if (name == n.name) return i;
        }
      }
      return std::nullopt;
    case Node::Not:
      if (eval_node(*n.a, path)) return std::nullopt;
      // A negation has no matching name to point at; -1 loses to any real index in the max of And
      // and Or.
      return -1;
    case Node::And: {
      auto a = eval_node(*n.a, path);
      if (!a) return std::nullopt;
      auto b = eval_node(*n.b, path);
      if (!b) return std::nullopt;
      return std::max(*a, *b);
    }
    case Node::Or: {
      // Both sides are evaluated even if the first holds, because the second may match deeper.
      auto a = eval_node(*n.a, path);
      auto b = eval_node(*n.b, path);
      if (!a && !b) return std::nullopt;
      return std::max(a.value_or(-1), b.value_or(-1));
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<KeyContextPredicate, Error> KeyContextPredicate::parse(std::string_view text) {
  auto root = Parser(text).parse();
  if (!root) return std::unexpected(root.error());
  KeyContextPredicate p;
  p.root_ = *root;
  return p;
}

std::optional<int> KeyContextPredicate::eval(const ContextPath& path) const {
  // A predicate that was never parsed holds everywhere.
  if (!root_) return -1;
  return eval_node(*root_, path);
}

}  // namespace gui
