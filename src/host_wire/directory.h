/*
 * Holds a folder listing request, List, and its answer, Listed with its Entry items, together with
 * the descriptions that map their members to JSON keys. A member added to a struct needs a field
 * in its description too, or it will not travel.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.h"

// The host's folder browser: the sub-folders of one folder on the host.
namespace host_wire::directory {

struct List {
  std::optional<std::string> path;
  std::optional<std::string> enter;
  friend bool operator==(const List&, const List&) = default;
};

struct Entry {
  std::string name;
  bool hidden = false;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Listed {
  std::string directory;
  std::optional<std::string> parent;
  std::vector<Entry> entries;
  bool truncated = false;
  friend bool operator==(const Listed&, const Listed&) = default;
};

}  // namespace host_wire::directory

// The string is the key on the wire: a member can be renamed freely, but changing its string
// breaks peers that use the old one.
template <>
struct json::Describe<host_wire::directory::List> {
  using T = host_wire::directory::List;
  static constexpr auto record =
      json::record<T>("List", json::field("path", &T::path), json::field("enter", &T::enter));
};
template <>
struct json::Describe<host_wire::directory::Entry> {
  using T = host_wire::directory::Entry;
  static constexpr auto record =
      json::record<T>("Entry", json::field("name", &T::name), json::field("hidden", &T::hidden));
};
// Entry's description stands above this one because a specialization must be declared before a use
// that would instantiate it.
template <>
struct json::Describe<host_wire::directory::Listed> {
  using T = host_wire::directory::Listed;
  static constexpr auto record =
      json::record<T>("Listed", json::field("directory", &T::directory), json::field("parent", &T::parent),
                      json::field("entries", &T::entries), json::field("truncated", &T::truncated));
};
