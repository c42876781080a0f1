#include "companion_wire/item.h"

namespace companion_wire {

std::string item_of(std::string_view peer_id, const std::optional<std::string>& question) {
  std::string item(peer_id);
  if (question) {
    item += kQuestionMark;
    item += *question;
  }
  return item;
}

std::string named_item(std::string_view item, const std::optional<std::string>& prompt) {
  if (!prompt) return std::string(item);
  const std::string tail = std::string(1, kQuestionMark) + *prompt;
  if (item.ends_with(tail)) return std::string(item);
  return item_of(item, prompt);
}

bool of_terminal(std::string_view item, std::string_view peer_id) {
  // A peer id ends in the node's decimal number, so "w:c:1#" never starts
  // an item of node 12.
  return item.starts_with(peer_id) && (item.size() == peer_id.size() || item[peer_id.size()] == kQuestionMark);
}

}  // namespace companion_wire
