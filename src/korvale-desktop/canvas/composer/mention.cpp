/*
 * Reads "@" mentions out of UTF-8 prompt text and ranks what can complete them. mention_query
 * finds the piece being typed, named_candidates gathers node titles, and offers_for filters those
 * titles and the file paths by that piece. names answers a separate question, whether a text
 * mentions a given name. The functions keep no state between calls, and the offset in a Query
 * counts bytes of the caller's text.
 */
#include "korvale-desktop/canvas/composer/mention.h"

#include <algorithm>
#include <ranges>

#include "files/project.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::composer {
namespace {

bool equal_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// The character that ends at byte `end` (exclusive).
char32_t char_before(std::string_view text, std::size_t end) {
  return text::decode(text, text::char_start_before(text, end)).code_point;
}

bool name_char(char32_t c) { return text::is_letter_or_digit(c) || c == '-' || c == '/' || c == '\\' || c == '_'; }

}  // namespace

std::optional<Query> mention_query(std::string_view text, std::size_t caret) {
  // The slices below cut at the caret, so it must not fall inside a character: in "@é" a caret of
  // 2 becomes 1 and the query is empty.
  caret = text::char_floor(text, caret);
  const std::size_t at = text.substr(0, caret).rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  // At offset 0 there is no character before the "@" to decode, hence the check first.
  if (at > 0 && !text::is_space(char_before(text, at))) return std::nullopt;
  const std::string_view query = text.substr(at + 1, caret - at - 1);
  if (query.size() > kMaxQueryBytes || query.find('\n') != std::string_view::npos) return std::nullopt;
  if (!query.empty() && text::is_space(char_before(query, query.size()))) return std::nullopt;
  return Query{at, std::string(query)};
}

bool names(std::string_view text, std::string_view name) {
  const std::string haystack = files::lower_case(text);
  const std::string needle = "@" + files::lower_case(name);
  std::size_t from = 0;
  while (true) {
    const std::size_t found = haystack.find(needle, from);
    if (found == std::string::npos) return false;
    const std::size_t end = found + needle.size();
    // Going on behind a rejected match finds a later one: in "@apis and @api" the match at 0 runs
    // into "s", the next at 10 ends the text. The needle holds at least "@", so the search moves
    // forward each time.
    from = end;
    if (end >= haystack.size()) return true;
    const auto next = text::decode(haystack, end);
    if (!name_char(next.code_point)) {
      // A dot is judged by what follows it: "@api.md" is a longer name, while "@api. Then" ends a
      // sentence.
      if (next.code_point != '.') return true;
      const std::size_t after = end + next.length;
      if (after >= haystack.size() || !name_char(text::decode(haystack, after).code_point)) return true;
    }
  }
}

std::vector<Offer> named_candidates(const model::WorkspaceDocument& document, const std::vector<model::NodeId>& targets) {
  struct Candidate {
    std::string lower;
    Offer offer;
  };
  std::vector<Candidate> found;
  for (const auto& node : document.nodes) {
    const char* kind = nullptr;
    if (node.kind == model::NodeKind::MarkdownNote) {
      kind = "note";
    } else if (node.kind == model::NodeKind::Terminal && std::ranges::find(targets, node.id) == targets.end()) {
      kind = "agent";
    }
    if (kind == nullptr || text::trim(node.title).empty()) continue;
    found.push_back({files::lower_case(node.title), Offer{node.title, kind}});
  }
  // Stability keeps equal names in document order, so the loop below, which compares only with the
  // last name kept, drops the later double.
  std::ranges::stable_sort(found, {}, &Candidate::lower);
  std::vector<Offer> out;
  for (auto& c : found) {
    if (!out.empty() && equal_ascii_case(out.back().name, c.offer.name)) continue;
    out.push_back(std::move(c.offer));
  }
  return out;
}

std::vector<Offer> offers_for(std::string_view query, const std::vector<Offer>& candidates,
                              const std::vector<std::string>& files) {
  const std::string wanted = files::lower_case(query);
  std::vector<Offer> prefix;
  std::vector<Offer> inside;
  // Returns false once the prefix matches alone fill the list, which ends the scan.
  auto consider = [&](const Offer& offer) {
    const std::string lower = files::lower_case(offer.name);
    if (lower.starts_with(wanted)) {
      prefix.push_back(offer);
    } else if (inside.size() < kMaxOffers && lower.find(wanted) != std::string::npos) {
      inside.push_back(offer);
    }
    return prefix.size() < kMaxOffers;
  };
  bool more = true;
  for (const auto& c : candidates) {
    if (!(more = consider(c))) break;
  }
  // A list already filled by candidates leaves more false, and no file is looked at.
  for (std::size_t i = 0; more && i < files.size(); ++i) more = consider(Offer{files[i], "file"});
  for (auto& o : inside) prefix.push_back(std::move(o));
  if (prefix.size() > kMaxOffers) prefix.resize(kMaxOffers);
  return prefix;
}

}  // namespace korvale_desktop::canvas::composer
