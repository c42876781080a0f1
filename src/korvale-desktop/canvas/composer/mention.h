// The "@" mentions of a prompt: the mention typed at the caret, whether a
// text names a name, the notes and terminals a prompt may name, and the
// offers of the open completion list. Pure functions over the document.
//
//   if (auto q = mention_query(text, caret))
//     offers = offers_for(q->text, named_candidates(doc, targets), files);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/node.h"
#include "model/workspace_document.h"

namespace korvale_desktop::canvas::composer {

inline constexpr std::size_t kMaxOffers = 6;
inline constexpr std::size_t kMaxQueryBytes = 40;

// One entry of the completion list: a node name or a project file path as
// stored, and "note", "agent" or "file".
struct Offer {
  std::string name;
  std::string kind;
  friend bool operator==(const Offer&, const Offer&) = default;
};

// The open completion list: its offers (1 to 6), the byte offset of its
// "@" and the highlighted offer.
struct Mention {
  std::vector<Offer> offers;
  std::size_t at = 0;
  std::size_t selected = 0;
  friend bool operator==(const Mention&, const Mention&) = default;
};

// The mention being typed: the "@" offset and the text between it and the
// caret.
struct Query {
  std::size_t at = 0;
  std::string text;
  friend bool operator==(const Query&, const Query&) = default;
};

// The mention at the caret (clamped, and moved back to a character's first
// byte): the last "@" before it, at the start or after white space, with
// at most 40 bytes after it, no line feed and no white space at its end.
std::optional<Query> mention_query(std::string_view text, std::size_t caret);

// Whether the text names `name` with an "@" (case-insensitive), the
// occurrence not running on into a longer name ("@api" names api in
// "@api." and "@API, then", not in "@apis" or "@api.md").
bool names(std::string_view text, std::string_view name);

// The notes and the terminals other than the targets, with a name that is
// not blank, sorted by lower-cased name with doubles (ignoring ASCII case)
// dropped after the first.
std::vector<Offer> named_candidates(const model::WorkspaceDocument& document, const std::vector<model::NodeId>& targets);

// Up to 6 offers for the query: names that start with it (the scan ends at
// the 6th), then names that hold it, the candidates before the files.
std::vector<Offer> offers_for(std::string_view query, const std::vector<Offer>& candidates,
                              const std::vector<std::string>& files);

}  // namespace korvale_desktop::canvas::composer
