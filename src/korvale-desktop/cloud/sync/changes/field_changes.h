// What changes inside one entry of a synced document, field by field, as
// the sync sheet says it: every field whose value differs, named as the
// sheets name it, with the value it has here and the one it would have, and
// a text of several lines as the lines that change. Nothing that differs is
// left unsaid, and a long value is shown around where it differs, never cut
// before it. Internal to cloud/sync (changes.cpp).
//
//   field_changes(tree_of(before), tree_of(after), kRoleFields);
//   // {"read-only on → off", "instructions “Never change a file yourself.” → “Then apply …”"}
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/json/tree_fwd.h"

namespace korvale_desktop::cloud::sync {

// How the sheets name one field of a record, by its path ("rules.read_only").
struct FieldName {
  std::string_view path;
  std::string_view name;
};

struct FieldNames {
  std::vector<FieldName> names;  // a field named nowhere here goes by its path
  // Fields whose text is said by its lines.
  std::vector<std::string_view> line_fields;
};

// Each field that differs from `before` to `after` (two JSON objects of one
// kind of record), in the order of `after`, then those only `before` has.
std::vector<std::string> field_changes(const json::Tree& before, const json::Tree& after, const FieldNames& names);

// A text as a quote of at most about 200 characters: whole when short,
// otherwise its start.
std::string quote(std::string_view text);

// Two texts that differ, each quoted around where they differ: "“…a line
// ending thus.” → “…a line ending so.”".
std::string quoted_change(std::string_view from, std::string_view to);

// The lines that change from `before` to `after`, each run of them as
// "“old” → “new”", "adds “new”" or "removes “old”", joined by ", ".
std::string line_changes(std::string_view before, std::string_view after);

}  // namespace korvale_desktop::cloud::sync
