// The synced documents as lists of keyed entries, for putting a change back
// (merge.cpp) and for saying what a version changes (changes.cpp): what
// tells one entry from the others in every version, what the sheets call
// it, and how its value reads in "from → to". Internal to cloud/sync.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "agents/accounts/accounts_doc.h"
#include "agents/roles/roles.h"
#include "model/arrangement.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::cloud::sync::entries {

template <typename T>
struct Keys {
  std::function<std::string(const T&)> key;
  std::function<std::string(const T&)> label;
  // The value as "from → to" shows it; two values that show alike are
  // said as changed without it.
  std::function<std::string(const T&)> shown;
};

using Cap = std::pair<std::string, std::uint32_t>;

// A text as a short quote.
inline std::string short_quote(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  std::string out(text.substr(0, kLongest));
  // Never cut inside a character.
  while (!out.empty() && !text::is_valid_utf8(out)) out.pop_back();
  return fmt::format("\u201c{}{}\u201d", out, out.size() < text.size() ? "\u2026" : "");
}

// Role names are one role whatever their ASCII case, as the roles compare
// them.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

inline Keys<agents::roles::AgentRole> roles() {
  using agents::roles::AgentRole;
  return {[](const AgentRole& r) { return ascii_lower(text::trim(r.name)); }, [](const AgentRole& r) { return r.name; },
          [](const AgentRole& r) { return short_quote(r.instructions); }};
}

// By id: a label both changed is not the same on both.
inline Keys<agents::accounts::AgentAccount> accounts() {
  using agents::accounts::AgentAccount;
  return {[](const AgentAccount& a) { return a.id; }, [](const AgentAccount& a) { return a.id; },
          [](const AgentAccount& a) { return fmt::format("{} ({})", short_quote(a.label), a.preset); }};
}

inline Keys<Cap> caps() {
  return {[](const Cap& c) { return c.first; }, [](const Cap& c) { return c.first; },
          [](const Cap& c) { return std::to_string(c.second); }};
}

inline Keys<model::arrangement::ArrangementNode> nodes() {
  using model::arrangement::ArrangementNode;
  const auto label = [](const ArrangementNode& n) {
    return n.node.title.empty() ? fmt::format("node {}", model::ids::to_string(n.node.id)) : n.node.title;
  };
  return {[](const ArrangementNode& n) { return model::ids::to_string(n.node.id); }, label,
          [](const ArrangementNode& n) { return fmt::format("at {}, {}", n.node.x, n.node.y); }};
}

inline Keys<model::arrangement::ArrangementConnection> connections() {
  using model::arrangement::ArrangementConnection;
  return {[](const ArrangementConnection& c) { return json::write(c); },
          [](const ArrangementConnection&) { return std::string("a connection"); },
          [](const ArrangementConnection&) { return std::string(); }};
}

// An arrangement's values that are not lists, each an entry of its own
// named by what it is.
inline constexpr std::string_view kArrangementName = "the name";
inline constexpr std::string_view kArrangementOrigin = "the position";

inline std::string shown_origin(const model::arrangement::ArrangementOrigin& origin) {
  return fmt::format("{}, {}", origin.x, origin.y);
}

}  // namespace korvale_desktop::cloud::sync::entries
