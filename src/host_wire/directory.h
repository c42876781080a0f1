#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host_wire/tagged.h"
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

HOST_WIRE_RECORD(host_wire::directory, List, json::field("path", &T::path), json::field("enter", &T::enter));
HOST_WIRE_RECORD(host_wire::directory, Entry, json::field("name", &T::name), json::field("hidden", &T::hidden));
HOST_WIRE_RECORD(host_wire::directory, Listed, json::field("directory", &T::directory),
                 json::field("parent", &T::parent), json::field("entries", &T::entries),
                 json::field("truncated", &T::truncated));
