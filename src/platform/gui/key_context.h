// Key context predicates: names joined with !, &&, || and parentheses, tested
// against the contexts declared along the focus path.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/error.h"

namespace gui {

// One entry per element on the focus path, root first; each holds the names
// that element declares.
using ContextPath = std::vector<std::vector<std::string>>;

class KeyContextPredicate {
 public:
  static std::expected<KeyContextPredicate, Error> parse(std::string_view text);

  // nullopt when the predicate is false; otherwise the match depth: the index
  // on the path of the deepest name that made it true, -1 when none did.
  std::optional<int> eval(const ContextPath& path) const;

  struct Node;

 private:
  std::shared_ptr<const Node> root_;
};

}  // namespace gui
