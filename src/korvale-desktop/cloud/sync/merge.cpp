/*
 * Merges two versions of a synced document against the one they both started from, and writes the
 * result as text. The three public calls differ only in the Choice they hand to merge_any, which
 * refuses versions that cannot be merged and picks the merge for the document's kind. That merge
 * parses the versions through merge_doc, lets merge_entries settle keyed lists and merge_value
 * settle single values, and writes the outcome with the document's own writer. Each result starts
 * as a copy of `theirs`, so what is not merged explicitly stays as that side has it.
 */
#include "korvale-desktop/cloud/sync/merge.h"

#include <algorithm>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "agents/accounts/accounts_doc.h"
#include "agents/roles/roles.h"
#include "korvale-desktop/cloud/sync/changes/document_entries.h"
#include "korvale-desktop/cloud/sync/readable.h"
#include "korvale-desktop/crew/accounts/accounts_file.h"
#include "korvale-desktop/crew/caps/caps_file.h"
#include "korvale-desktop/crew/roles/roles_file.h"
#include "model/arrangement.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"
#include "settings_sync/documents.h"

namespace korvale_desktop::cloud::sync {
namespace {

using agents::accounts::AccountsDoc;
using agents::accounts::AgentAccount;
using agents::roles::AgentRole;
using agents::roles::RolesDoc;
using model::arrangement::Arrangement;
using model::arrangement::ArrangementConnection;
using model::arrangement::ArrangementNode;

using entries::Keys;

// Which entries this computer's change is put back for: those it changed
// since the base, or only those named; and which side an entry both
// changed takes.
struct Choice {
  // Null means the base decides. When set, the base is not consulted at all. Not owned: the set
  // must outlive the merge.
  const std::set<std::string>* only = nullptr;
  // Has no effect when `only` is set, since a named entry then takes this computer's value.
  bool theirs_stand = false;
};

// What merge_entries hands back: the entries that remain, in their final order, and the key and
// label of those the two sides disagree on.
template <typename T>
struct Entries {
  std::vector<T> values;
  std::vector<settings_sync::Entry> both;
};

// The map points into `values`, which must outlive it and not be resized meanwhile. When a key
// occurs twice the first entry is kept, because emplace does not overwrite.
template <typename T>
std::map<std::string, const T*> by_key(const std::vector<T>& values, const Keys<T>& keys) {
  std::map<std::string, const T*> out;
  for (const T& v : values) out.emplace(keys.key(v), &v);
  return out;
}

// Null stands for an entry that is absent, so two absent entries are the same and an absent one
// differs from any value. This lets decide treat additions and removals like changes.
template <typename T>
bool same(const T* a, const T* b) {
  return (!a && !b) || (a && b && *a == *b);
}

// The current entries in their order with this computer's changes put
// back, then the entries only this computer has, in its order.
template <typename T>
Entries<T> merge_entries(const std::optional<std::vector<T>>& base, const std::vector<T>& mine,
                         const std::vector<T>& theirs, const Keys<T>& keys, Choice choice) {
  // The three maps hold pointers into the lists passed in, and decide returns such pointers;
  // values are copied only when they go into `out`.
  const auto base_of = base ? by_key(*base, keys) : std::map<std::string, const T*>{};
  const auto mine_of = by_key(mine, keys);
  const auto find = [](const auto& map, const std::string& key) -> const T* {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
  };
  Entries<T> out;
  // One entry's outcome: the value kept (none: removed).
  const auto decide = [&](const std::string& key, const T* m, const T* t) -> const T* {
    const auto both = [&](const T& named) { out.both.push_back({key, keys.label(named)}); };
    // The put_back path. A key not named keeps what `theirs` has, so an entry only `mine` has is
    // left out; a named key missing from `mine` is removed.
    if (choice.only) {
      if (!choice.only->contains(key)) return t;
      if (!same(m, t)) both(m ? *m : *t);
      return m;
    }
    // Both sides made the same change, or none, so there is nothing to name. Past this line at
    // least one of the two is present.
    if (same(m, t)) return t;
    if (!base) {
      // Nothing tells a removal here from an addition there: what either
      // has alone stays.
      if (!m) return t;
      if (!t) return m;
      both(*m);
      return choice.theirs_stand ? t : m;
    }
    const T* b = find(base_of, key);
    // Untouched here, so the other side's outcome stands, be it a change, an addition or a removal
    // (null). With the base at 2, mine 2 and theirs 5, the result is 5.
    if (same(m, b)) return t;
    // The mirror case: only this computer changed the entry, and a null `m` carries its removal
    // through.
    if (same(t, b)) return m;
    // All three differ. With the base at 2, mine 5 and theirs 3, the entry is named and merge_back
    // keeps 5, merge_under 3. A removal against a change also lands here, so the label comes from
    // whichever side still has the entry.
    both(m ? *m : *t);
    return choice.theirs_stand ? t : m;
  };
  // An entry once, whichever version gives its key twice.
  std::set<std::string> done;
  // Going through `theirs` first gives the result its order. A key is marked done even when decide
  // drops the entry, so the second loop cannot bring it back.
  for (const T& t : theirs) {
    const std::string key = keys.key(t);
    if (!done.insert(key).second) continue;
    if (const T* kept = decide(key, find(mine_of, key), &t)) out.values.push_back(*kept);
  }
  // Only keys `theirs` lacks get past the check, hence the null passed for that side. Such an
  // entry is either new here or was removed there, and decide tells which by the base.
  for (const T& m : mine) {
    const std::string key = keys.key(m);
    if (!done.insert(key).second) continue;
    if (const T* kept = decide(key, &m, nullptr)) out.values.push_back(*kept);
  }
  return out;
}

// One value of a document that is not a list, as an entry of its own
// (its key is its name).
template <typename T>
T merge_value(const std::optional<T>& base, const T& mine, const T& theirs, const std::string& name, Choice choice,
              std::vector<settings_sync::Entry>& both) {
  // Follows the same rules as decide, but a single value is never absent, so one side's value is
  // always returned.
  if (choice.only) {
    if (!choice.only->contains(name)) return theirs;
    if (!(mine == theirs)) both.push_back({name, name});
    return mine;
  }
  if (mine == theirs) return theirs;
  // Without a base neither shortcut applies, and any difference counts as changed by both.
  if (base && mine == *base) return theirs;
  if (base && theirs == *base) return mine;
  both.push_back({name, name});
  return choice.theirs_stand ? theirs : mine;
}

// The two layers of the result mean different things: an error is a refusal of `mine` or `theirs`,
// while an empty optional is a merge without a base. The parsed sides go out through the
// references, which are filled only once both have read.
template <typename Doc, typename Parse>
std::expected<std::optional<Doc>, MergeRefused> parse_three(const std::optional<std::string>& base,
                                                            std::string_view mine, std::string_view theirs, Parse parse,
                                                            Doc& mine_doc, Doc& theirs_doc) {
  auto m = parse(mine);
  if (!m) return std::unexpected(MergeRefused{MergeRefused::Side::Mine, "does not read as the document"});
  auto t = parse(theirs);
  if (!t) return std::unexpected(MergeRefused{MergeRefused::Side::Theirs, "does not read as the document"});
  mine_doc = std::move(*m);
  theirs_doc = std::move(*t);
  if (!base) return std::nullopt;
  // A base that no longer reads only costs telling changes apart.
  auto b = parse(*base);
  if (!b) return std::nullopt;
  return std::optional<Doc>(std::move(*b));
}

// The steps the document kinds share. `merge` runs only when both sides have parsed, and receives
// an empty optional when there is no usable base.
template <typename Doc, typename Parse, typename Merge>
std::expected<Merged, MergeRefused> merge_doc(const std::optional<std::string>& base, std::string_view mine,
                                              std::string_view theirs, Parse parse, Merge merge) {
  Doc mine_doc;
  Doc theirs_doc;
  auto base_doc = parse_three<Doc>(base, mine, theirs, parse, mine_doc, theirs_doc);
  if (!base_doc) return std::unexpected(std::move(base_doc.error()));
  return merge(*base_doc, mine_doc, theirs_doc);
}

// Copies the list out; an absent document stays absent, which merge_entries takes as having no
// base.
template <typename T, typename Doc>
std::optional<std::vector<T>> member_of(const std::optional<Doc>& doc, std::vector<T> Doc::*member) {
  if (!doc) return std::nullopt;
  return (*doc).*member;
}

std::expected<Merged, MergeRefused> merge_roles(const std::optional<std::string>& base, std::string_view mine,
                                                std::string_view theirs, Choice choice) {
  const Keys<AgentRole> keys = entries::roles();
  return merge_doc<RolesDoc>(
      base, mine, theirs, agents::roles::parse,
      [&](const std::optional<RolesDoc>& b, const RolesDoc& m, const RolesDoc& t) {
        auto entries = merge_entries(member_of(b, &RolesDoc::roles), m.roles, t.roles, keys, choice);
        RolesDoc out = t;
        // merge_any has already turned away a newer build's version, so the higher of the two is
        // one this build can read.
        out.schema_version = std::max(m.schema_version, t.schema_version);
        out.roles = std::move(entries.values);
        // Roles this build sets aside (named like a
        // built-in, say) are kept from both, as the
        // roles file keeps them.
        for (const auto& aside : m.refused) {
          // Matched by role: one set aside on both sides keeps the copy from `theirs`. This does
          // not look at `choice`, so put_back carries them over too.
          if (std::ranges::find(out.refused, aside.role, &agents::roles::RefusedRole::role) == out.refused.end()) {
            out.refused.push_back(aside);
          }
        }
        return Merged{crew::roles::to_text(out), std::move(entries.both)};
      });
}

std::expected<Merged, MergeRefused> merge_accounts(const std::optional<std::string>& base, std::string_view mine,
                                                   std::string_view theirs, Choice choice) {
  const Keys<AgentAccount> keys = entries::accounts();
  return merge_doc<AccountsDoc>(base, mine, theirs, AccountsDoc::parse,
                                [&](const std::optional<AccountsDoc>& b, const AccountsDoc& m, const AccountsDoc& t) {
                                  auto entries = merge_entries(member_of(b, &AccountsDoc::accounts), m.accounts,
                                                               t.accounts, keys, choice);
                                  // The accounts and the schema version are the only parts
                                  // replaced; the rest of the document is taken from `theirs`.
                                  AccountsDoc out = t;
                                  out.schema_version = std::max(m.schema_version, t.schema_version);
                                  out.accounts = std::move(entries.values);
                                  return Merged{crew::accounts::accounts_text(out), std::move(entries.both)};
                                });
}

using entries::Cap;

// merge_entries works on lists, so the map is laid out as pairs and merge_caps builds a map again
// from the result.
std::vector<Cap> cap_list(const crew::caps::CapMap& map) { return {map.begin(), map.end()}; }

std::expected<Merged, MergeRefused> merge_caps(const std::optional<std::string>& base, std::string_view mine,
                                               std::string_view theirs, Choice choice) {
  const Keys<Cap> keys = entries::caps();
  return merge_doc<crew::caps::CapMap>(
      base, mine, theirs, crew::caps::parse,
      [&](const std::optional<crew::caps::CapMap>& b, const crew::caps::CapMap& m, const crew::caps::CapMap& t) {
        // With base codex 1, mine codex 1 and gemini 3, theirs codex 2, the result is codex 2 and
        // gemini 3 with nothing named.
        auto entries =
            merge_entries(b ? std::optional(cap_list(*b)) : std::nullopt, cap_list(m), cap_list(t), keys, choice);
        return Merged{crew::caps::to_text(crew::caps::CapMap(entries.values.begin(), entries.values.end())),
                      std::move(entries.both)};
      });
}

// Gives the reader a shape parse_three can test and move from. A refusal carries parse_three's
// fixed words, not this error text.
std::expected<Arrangement, std::string> read_arrangement(std::string_view bytes) {
  auto read = model::arrangement::read(bytes);
  if (!read) return std::unexpected(read.error().text());
  return std::move(*read);
}

std::expected<Merged, MergeRefused> merge_arrangement(const std::optional<std::string>& base, std::string_view mine,
                                                      std::string_view theirs, Choice choice) {
  const Keys<ArrangementNode> nodes = entries::nodes();
  const Keys<ArrangementConnection> connections = entries::connections();
  return merge_doc<Arrangement>(
      base, mine, theirs, read_arrangement,
      [&](const std::optional<Arrangement>& b, const Arrangement& m, const Arrangement& t) {
        Arrangement out = t;
        std::vector<settings_sync::Entry> both;
        out.schema_version = std::max(m.schema_version, t.schema_version);
        // Name and origin are merged as entries keyed by their own names, so one set of keys given
        // to put_back can pick them as well as nodes and connections.
        out.name = merge_value(b ? std::optional(b->name) : std::nullopt, m.name, t.name,
                               std::string(entries::kArrangementName), choice, both);
        out.origin = merge_value(b ? std::optional(b->origin) : std::nullopt, m.origin, t.origin,
                                 std::string(entries::kArrangementOrigin), choice, both);
        auto kept_nodes = merge_entries(member_of(b, &Arrangement::nodes), m.nodes, t.nodes, nodes, choice);
        auto kept_links =
            merge_entries(member_of(b, &Arrangement::connections), m.connections, t.connections, connections, choice);
        out.nodes = std::move(kept_nodes.values);
        both.insert(both.end(), kept_nodes.both.begin(), kept_nodes.both.end());
        // A connection keeps both its ends or goes.
        std::set<std::string> ids;
        // Needs the final node list. If this computer removed node 2 while the other linked 1 to
        // 2, both changes are accepted on their own, and the new link would point at a node that
        // is gone.
        for (const auto& n : out.nodes) ids.insert(model::ids::to_string(n.node.id));
        std::erase_if(kept_links.values, [&](const ArrangementConnection& c) {
          return !ids.contains(model::ids::to_string(c.source)) || !ids.contains(model::ids::to_string(c.target));
        });
        out.connections = std::move(kept_links.values);
        return Merged{model::arrangement::write_pretty(out), std::move(both)};
      });
}

std::expected<Merged, MergeRefused> merge_any(std::string_view document, const std::optional<std::string>& base,
                                              std::string_view mine, std::string_view theirs, Choice choice) {
  // Checked before any parsing, and `mine` first, so it is the side named when both are unfit. The
  // base is not checked: one that does not read merely counts as missing.
  if (auto why = unmergeable(document, mine)) return std::unexpected(MergeRefused{MergeRefused::Side::Mine, *why});
  if (auto why = unmergeable(document, theirs)) return std::unexpected(MergeRefused{MergeRefused::Side::Theirs, *why});
  if (document == "agent-roles") return merge_roles(base, mine, theirs, choice);
  if (document == "agent-accounts") return merge_accounts(base, mine, theirs, choice);
  if (document == "agent-caps") return merge_caps(base, mine, theirs, choice);
  if (document.starts_with(settings_sync::kArrangementPrefix)) return merge_arrangement(base, mine, theirs, choice);
  return std::unexpected(MergeRefused{MergeRefused::Side::Neither, "has no entries to put back one by one"});
}

}  // namespace

std::optional<std::string> unmergeable(std::string_view document, std::string_view bytes) {
  // The merge would carry the newer schema on, and this build could read
  // neither it nor what it wrote.
  if (newer_build(document, bytes)) return "is a newer Korvale's; update Korvale here first";
  // No count means the bytes did not read at all; zero means every entry was read and the version
  // can be merged.
  const auto dropped = dropped_entries(document, bytes);
  if (!dropped) return "does not read as the document";
  if (*dropped == 1) return "holds an entry this Korvale does not read";
  if (*dropped > 1) return fmt::format("holds {} entries this Korvale does not read", *dropped);
  return std::nullopt;
}

std::expected<Merged, MergeRefused> merge_back(std::string_view document, const std::optional<std::string>& base,
                                               std::string_view mine, std::string_view theirs) {
  return merge_any(document, base, mine, theirs, Choice{});
}

std::expected<Merged, MergeRefused> merge_under(std::string_view document, const std::optional<std::string>& base,
                                                std::string_view mine, std::string_view theirs) {
  return merge_any(document, base, mine, theirs, Choice{.theirs_stand = true});
}

// Needs no base, since the named keys alone decide. A key that neither side has changes nothing.
std::expected<Merged, MergeRefused> put_back(std::string_view document, const std::set<std::string>& keys,
                                             std::string_view mine, std::string_view theirs) {
  return merge_any(document, std::nullopt, mine, theirs, Choice{.only = &keys});
}

}  // namespace korvale_desktop::cloud::sync
