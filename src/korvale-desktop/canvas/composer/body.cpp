/*
 * Builds the outgoing text in one pass and, separately, encodes such a text for pasting. Matching
 * always runs against the prompt as typed, not the growing body, so a name that occurs only inside
 * a quoted note pulls nothing further in. Nothing is kept between calls.
 */
#include "korvale-desktop/canvas/composer/body.h"

#include <algorithm>
#include <ranges>

#include <fmt/format.h>

#include "korvale-desktop/canvas/composer/mention.h"
#include "platform/text/utf8.h"
#include "term/paste.h"

namespace korvale_desktop::canvas::composer {
namespace {

// Bytes outside A-Z must match exactly, so accented letters differing in case stay distinct.
bool equal_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::string compose_body(std::string_view prompt, const model::WorkspaceDocument& document,
                         const std::vector<model::NodeId>& targets, const std::vector<std::string>& attachments,
                         const NoteText& note_text) {
  std::string body(text::trim(prompt));
  struct Note {
    // Views the title held by the document, which must outlive this list.
    std::string_view name;
    std::string text;
  };
  std::vector<Note> notes;
  for (const auto& node : document.nodes) {
    if (node.kind != model::NodeKind::MarkdownNote || !names(prompt, node.title)) continue;
    // An empty callback is never invoked, as that would throw; a note without text still gets its
    // heading.
    std::optional<std::string> text = note_text ? note_text(node) : std::nullopt;
    notes.push_back({node.title, text.value_or("")});
  }
  // Sizes 4, 9, 4 become 9, 4, 4, the two equal ones staying in document order.
  std::ranges::stable_sort(notes, std::ranges::greater{}, [](const Note& n) { return n.name.size(); });
  // Points into notes, which must not grow or be reordered from here on.
  std::vector<const Note*> kept;
  for (const auto& n : notes) {
    if (!kept.empty() && equal_ascii_case(kept.back()->name, n.name)) continue;
    kept.push_back(&n);
  }
  if (!kept.empty()) {
    body += "\n\n## Referenced notes";
    for (const Note* n : kept) body += fmt::format("\n\n### {}\n{}", n->name, text::trim_end(n->text));
  }
  std::vector<std::string_view> peers;
  for (const auto& node : document.nodes) {
    if (node.kind != model::NodeKind::Terminal || std::ranges::find(targets, node.id) != targets.end()) continue;
    if (names(prompt, node.title)) peers.push_back(node.title);
  }
  if (!peers.empty()) {
    body += "\n\n## Referenced peers";
    for (auto name : peers) body += fmt::format("\n- {} (terminal)", name);
  }
  // Each section brings its own leading blank line, so with an empty prompt the body starts with
  // two newlines.
  if (!attachments.empty()) {
    body += "\n\n## Attached files";
    for (const auto& a : attachments) body += fmt::format("\n- {}", a);
  }
  return body;
}

std::string paste_bytes(std::string_view body) { return term::paste::encode_paste(body, true); }

}  // namespace korvale_desktop::canvas::composer
