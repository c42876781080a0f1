/*
 * Builds the search path from the process's PATH and the login PATH. lookup decides whether the
 * two are combined at all; merge then splits both and compares their pieces by entry_key, so a
 * trailing slash does not make a second entry. Pieces are views into the caller's strings and must
 * not outlive them.
 */
#include "agents/resolve/env_path.h"

#include <algorithm>
#include <unordered_set>

#include "platform/text/utf8.h"

namespace agents::env_path {

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    const size_t colon = path.find(':', start);
    // There is always one piece more than there are colons: "" gives one empty piece, and "/a:"
    // gives "/a" and an empty one.
    pieces.push_back(path.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return pieces;
}

std::string entry_key(std::string_view entry) {
  std::string key = text::lossy_utf8(entry);
  while (!key.empty() && (key.back() == '/' || key.back() == '\\')) key.pop_back();
  return key;
}

std::optional<std::string> merge(const std::optional<std::string>& base, const std::optional<std::string>& login) {
  if (!login) return base;
  std::unordered_set<std::string> seen;
  if (base) {
    // An empty base entry puts the empty key into the set, after which a login entry "/" counts as
    // already present.
    for (std::string_view piece : split_path(*base)) seen.insert(entry_key(piece));
  }
  std::vector<std::string_view> taken;
  for (std::string_view piece : split_path(*login)) {
    if (piece.empty()) continue;
    // insert reports false for a key already in the set, which drops repeats within the login PATH
    // as well as entries the base has.
    if (!seen.insert(entry_key(piece)).second) continue;
    taken.push_back(piece);
  }
  // Nothing new leaves the base exactly as it was, so an absent base stays absent and does not
  // become an empty string.
  if (taken.empty()) return base;
  std::string out = base.value_or("");
  // An absent base adds no entry of its own; an empty one is one empty entry.
  for (std::string_view piece : taken) {
    if (!out.empty() || base) out += ':';
    out += piece;
  }
  return out;
}

std::optional<std::string> lookup(const std::optional<std::string>& no_path_lookup,
                                  const std::optional<std::string>& process_path,
                                  const std::optional<std::string>& login_path) {
  // An absent optional never equals "1", so an unset variable goes on to the merge.
  if (no_path_lookup == "1") return process_path;
  return merge(process_path, login_path);
}

std::vector<std::string> extensions(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t semi = std::min(text.find(';', start), text.size());
    std::string item(text.substr(start, semi - start));
    if (!item.empty()) {
      // Only ASCII letters are changed, which keeps the result independent of the locale.
      std::transform(item.begin(), item.end(), item.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      out.push_back(std::move(item));
    }
    start = semi + 1;
  }
  return out;
}

}  // namespace agents::env_path
