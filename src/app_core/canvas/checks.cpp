/*
 * Pure checks that read nothing but their arguments and keep no state. A refusal comes back as
 * false or nullopt with no reason attached, so the caller has to pick the error.
 */
#include "app_core/canvas/checks.h"

namespace app_core {

bool is_hex_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (char c : text.substr(1)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find_first_of("\\:") != std::string_view::npos) return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    // For "a/" the slash is at 1, start becomes 2, and substr(2) is a valid empty view, so a
    // trailing slash is refused as an empty segment.
    const std::string_view segment = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (segment.empty() || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<model::ConnectionKind> connection_kind(model::NodeKind source, model::NodeKind target) {
  using K = model::NodeKind;
  using C = model::ConnectionKind;
  const auto other = [](K kind) -> std::optional<C> {
    switch (kind) {
      case K::Terminal:
        return C::Peer;
      case K::MarkdownNote:
      case K::FileTree:
      case K::ProjectFile:
        return C::Context;
      case K::Portal:
        return C::Portal;
      // Kinds not listed cannot be wired, so a new kind stays refused until it gets a case.
      default:
        return std::nullopt;
    }
  };
  // Taking the target here first also settles terminal–terminal, which becomes Peer.
  if (source == K::Terminal) return other(target);
  if (target == K::Terminal && source != K::Terminal) return other(source);
  return std::nullopt;
}

}  // namespace app_core
