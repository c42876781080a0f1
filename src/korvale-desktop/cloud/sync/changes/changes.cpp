/*
 * Compares two versions of a synced document and says the difference in words. The document's name
 * picks a parser; each version that exists is parsed, and its lists are matched entry by entry
 * through the keys in document_entries.h. Entries that match but differ are also turned into JSON
 * trees, where field_changes names the fields that differ, except for caps and connections, which
 * are compared whole. The resulting list goes to `said`, which joins it into one sentence.
 */
#include "korvale-desktop/cloud/sync/changes/changes.h"

#include <map>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "korvale-desktop/cloud/sync/changes/document_entries.h"
#include "korvale-desktop/cloud/sync/changes/field_changes.h"
#include "korvale-desktop/crew/accounts/accounts_file.h"
#include "korvale-desktop/crew/caps/caps_file.h"
#include "platform/json/tree.h"
#include "settings_sync/documents.h"

namespace korvale_desktop::cloud::sync {
namespace {

using Changes = std::vector<EntryChange>;
using entries::Keys;

// How the sheets name a role's, an account's and a node's fields; the
// others go by their names in the file.
const FieldNames kRoleFields{.names = {{"name", "name"},
                                       {"icon", "icon"},
                                       {"color", "colour"},
                                       {"rules.read_only", "read-only"},
                                       {"rules.ask_permissions", "always asks"},
                                       {"instructions", "instructions"}},
                             .line_fields = {"instructions"}};
// Paths are the JSON keys of the file, so a changed `preset` is said as "agent", while `label`,
// which is not listed, keeps its own name.
const FieldNames kAccountFields{.names = {{"preset", "agent"}}, .line_fields = {}};
// Both texts are compared line by line; `drawing_text` has no entry in `names`, so it is said
// under its key.
const FieldNames kNodeFields{.names = {{"note_text", "note"}}, .line_fields = {"note_text", "drawing_text"}};

// A record as the JSON its file holds it in: what its fields are said
// from.
std::optional<json::Tree> tree_of_text(const std::string& text) {
  auto tree = json::parse_tree(text);
  if (!tree) return std::nullopt;
  return std::move(*tree);
}

// Every field written, its rules too when they are off.
std::optional<json::Tree> role_tree(const agents::roles::AgentRole& role) {
  auto tree = json::to_tree(role);
  if (!tree) return std::nullopt;
  return std::move(*tree);
}

// Writes a file holding just this account, parses it back and takes the single element, so the
// fields compared are the ones the file holds. None when the text does not parse or the list comes
// back empty.
std::optional<json::Tree> account_tree(const agents::accounts::AgentAccount& account) {
  auto doc = json::parse_tree(crew::accounts::accounts_text({.schema_version = 1, .accounts = {account}}));
  if (!doc || !doc->contains("accounts") || doc->at("accounts").empty()) return std::nullopt;
  return doc->at("accounts").at(0);
}

std::optional<json::Tree> node_tree(const model::arrangement::ArrangementNode& node) {
  return tree_of_text(json::write(node));
}

// What changes inside one record, field by field.
template <typename T>
std::vector<std::string> fields_of(const T& before, const T& after, const FieldNames& names,
                                   std::optional<json::Tree> (*tree)(const T&)) {
  auto b = tree(before);
  auto a = tree(after);
  // Without both trees no field can be named; the empty list makes `said` fall back to the from
  // and to values.
  if (!b || !a) return {};
  return field_changes(*b, *a, names);
}

// How to list the fields of a changed record. With `tree` left null no fields are listed; when
// `tree` is set, `names` must be set too, because `diff` dereferences it.
template <typename T>
struct FieldsOf {
  const FieldNames* names = nullptr;
  std::optional<json::Tree> (*tree)(const T&) = nullptr;
};

// Matches entries by key rather than by position, so a reordered list gives no changes. Additions
// and changes come out in the order of `after`, then removals in the order of `before`.
template <typename T>
void diff(const std::vector<T>& before, const std::vector<T>& after, const Keys<T>& keys, Changes& out,
          FieldsOf<T> fields = {}) {
  // Points into `before`, which must stay unchanged while the map is in use. `emplace` keeps the
  // first of several entries with the same key.
  std::map<std::string, const T*> before_of;
  for (const T& b : before) before_of.emplace(keys.key(b), &b);
  std::set<std::string> seen;
  for (const T& a : after) {
    const std::string key = keys.key(a);
    // A key repeated in `after` counts once, by its first entry.
    if (!seen.insert(key).second) continue;
    const auto b = before_of.find(key);
    if (b == before_of.end()) {
      out.push_back({EntryChange::Kind::Added, {key, keys.label(a)}, "", keys.shown(a)});
    } else if (!(*b->second == a)) {
      // The label is the new one. A role renamed from "alpha" to "Alpha" keeps its lower-case key,
      // so it is one change under "Alpha", not a removal and an addition.
      out.push_back({EntryChange::Kind::Changed,
                     {key, keys.label(a)},
                     keys.shown(*b->second),
                     keys.shown(a),
                     fields.tree ? fields_of(*b->second, a, *fields.names, fields.tree) : std::vector<std::string>{}});
    }
  }
  for (const T& b : before) {
    const std::string key = keys.key(b);
    // `seen` already holds every key of `after`, so an insert that succeeds means the entry is
    // gone. Inserting also makes a key repeated in `before` a single removal.
    if (seen.insert(key).second) out.push_back({EntryChange::Kind::Removed, {key, keys.label(b)}, keys.shown(b), ""});
  }
}

// One value of a document that is not a list, when both versions have it.
template <typename T, typename Shown>
void diff_value(const T* before, const T* after, std::string_view name, Shown shown, Changes& out) {
  // A file that appears or goes has only one side, so its name and origin are not said; its nodes
  // and connections still are.
  if (before && after && !(*before == *after)) {
    out.push_back({EntryChange::Kind::Changed, {std::string(name), std::string(name)}, shown(*before), shown(*after)});
  }
}

// Each version that is there read by `parse`; none when one does not read.
template <typename Doc, typename Parse>
std::optional<std::pair<std::optional<Doc>, std::optional<Doc>>> read_both(const std::optional<std::string>& before,
                                                                           const std::optional<std::string>& after,
                                                                           Parse parse) {
  std::pair<std::optional<Doc>, std::optional<Doc>> out;
  for (auto [bytes, doc] : {std::pair{&before, &out.first}, std::pair{&after, &out.second}}) {
    // A missing file is not a failure: its half of the pair stays empty, while text that does not
    // parse ends the whole comparison with none.
    if (!*bytes) continue;
    auto read = parse(**bytes);
    if (!read) return std::nullopt;
    *doc = std::move(*read);
  }
  return out;
}

// A missing document gives an empty list, so every entry of the other version comes out as added
// or removed.
template <typename T, typename Doc>
std::vector<T> list_of(const std::optional<Doc>& doc, std::vector<T> Doc::*member) {
  return doc ? (*doc).*member : std::vector<T>{};
}

std::vector<entries::Cap> cap_list(const std::optional<crew::caps::CapMap>& caps) {
  return caps ? std::vector<entries::Cap>(caps->begin(), caps->end()) : std::vector<entries::Cap>{};
}

}  // namespace

// Returns none both for a document name it does not know and for text that does not parse; an
// empty list means the two versions hold the same entries.
std::optional<Changes> entry_changes(std::string_view document, const std::optional<std::string>& before,
                                     const std::optional<std::string>& after) {
  Changes out;
  if (document == "agent-roles") {
    using agents::roles::RolesDoc;
    auto docs = read_both<RolesDoc>(before, after, agents::roles::parse);
    if (!docs) return std::nullopt;
    diff(list_of(docs->first, &RolesDoc::roles), list_of(docs->second, &RolesDoc::roles), entries::roles(), out,
         FieldsOf<agents::roles::AgentRole>{&kRoleFields, role_tree});
    return out;
  }
  if (document == "agent-accounts") {
    using agents::accounts::AccountsDoc;
    auto docs = read_both<AccountsDoc>(before, after, AccountsDoc::parse);
    if (!docs) return std::nullopt;
    diff(list_of(docs->first, &AccountsDoc::accounts), list_of(docs->second, &AccountsDoc::accounts),
         entries::accounts(), out, FieldsOf<agents::accounts::AgentAccount>{&kAccountFields, account_tree});
    return out;
  }
  if (document == "agent-caps") {
    auto docs = read_both<crew::caps::CapMap>(before, after, crew::caps::parse);
    if (!docs) return std::nullopt;
    // Without a `FieldsOf`, a changed cap has no field list and is said by its values, such as
    // "claude_code 2 → 5".
    diff(cap_list(docs->first), cap_list(docs->second), entries::caps(), out);
    return out;
  }
  if (document.starts_with(settings_sync::kArrangementPrefix)) {
    using model::arrangement::Arrangement;
    const auto read = [](std::string_view bytes) { return model::arrangement::read(bytes); };
    auto docs = read_both<Arrangement>(before, after, read);
    if (!docs) return std::nullopt;
    const auto& [b, a] = *docs;
    diff_value(
        b ? &b->name : nullptr, a ? &a->name : nullptr, entries::kArrangementName,
        [](const std::string& name) { return quote(name); }, out);
    diff_value(b ? &b->origin : nullptr, a ? &a->origin : nullptr, entries::kArrangementOrigin, entries::shown_origin,
               out);
    diff(list_of(b, &Arrangement::nodes), list_of(a, &Arrangement::nodes), entries::nodes(), out,
         FieldsOf<model::arrangement::ArrangementNode>{&kNodeFields, node_tree});
    // A connection's key is its whole JSON, so one that is altered shows as a removal and an
    // addition.
    diff(list_of(b, &Arrangement::connections), list_of(a, &Arrangement::connections), entries::connections(), out);
    return out;
  }
  return std::nullopt;
}

// Joins the changes with "; " in the order given; an empty list gives an empty string.
std::string said(const Changes& changes) {
  std::vector<std::string> parts;
  for (const EntryChange& change : changes) {
    switch (change.kind) {
      case EntryChange::Kind::Added:
        parts.push_back(fmt::format("adds {}", change.entry.name));
        break;
      case EntryChange::Kind::Removed:
        parts.push_back(fmt::format("removes {}", change.entry.name));
        break;
      case EntryChange::Kind::Changed:
        // Named fields win over from and to: a moved node reads "Plan: x 0 → 40", not "Plan at 0,
        // 0 → at 40, 0".
        if (!change.fields.empty()) {
          parts.push_back(fmt::format("{}: {}", change.entry.name, fmt::join(change.fields, ", ")));
          break;
        }
        // Two different values can show alike, and "A → A" would tell the reader nothing, so only
        // the name is said then.
        parts.push_back(change.from != change.to
                            ? fmt::format("{} {} \u2192 {}", change.entry.name, change.from, change.to)
                            : fmt::format("changes {}", change.entry.name));
        break;
    }
  }
  return fmt::format("{}", fmt::join(parts, "; "));
}

}  // namespace korvale_desktop::cloud::sync
