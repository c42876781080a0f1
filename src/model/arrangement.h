#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/connections.h"
#include "model/error.h"
#include "model/ids.h"
#include "model/internal/finite_record.h"
#include "model/node.h"
#include "platform/json/json.h"

// An arrangement: a saved group of canvas nodes with the connections among
// them, one JSON file that can be placed again on any canvas. The user's own
// are "arrangements/{id}.json" in the state root, the organisation's shared
// ones "team/arrangements/{id}.json"; a shared copy travels in the compact
// form.
namespace model::arrangement {

// A saved node: every key of the stored node at the top level of its object,
// then the note's text for a note node (null when there is none).
struct ArrangementNode {
  StoredNode node;
  std::optional<std::string> note_text;
  friend bool operator==(const ArrangementNode&, const ArrangementNode&) = default;
};

struct ArrangementConnection {
  NodeId source;
  NodeId target;
  workspace::ConnectionKind kind = workspace::ConnectionKind::Peer;
  friend bool operator==(const ArrangementConnection&, const ArrangementConnection&) = default;
};

// The canvas point the nodes were taken from; node positions are relative
// to it.
struct ArrangementOrigin {
  float x = 0;
  float y = 0;
  friend bool operator==(const ArrangementOrigin&, const ArrangementOrigin&) = default;
};
bool is_finite(const ArrangementOrigin& origin);
void make_finite(ArrangementOrigin& origin);

struct Arrangement {
  static constexpr uint32_t kVersion = 1;  // a rewrite keeps the version read

  uint32_t schema_version = kVersion;
  std::string name;
  std::vector<ArrangementNode> nodes;
  std::vector<ArrangementConnection> connections;
  ArrangementOrigin origin;

  // A new arrangement of the chosen nodes: the name trimmed, the origin at
  // the smallest x and the smallest y of the nodes, each node moved by it
  // and saved without its note_path, agent_session and prompt_draft (a note
  // carries `note_text_of` its id instead), and the canvas connections whose
  // two ends were both chosen.
  static Arrangement from_selection(std::string_view name, std::span<const StoredNode> chosen,
                                    std::span<const workspace::StoredConnection> connections,
                                    const std::function<std::optional<std::string>(NodeId)>& note_text_of);

  friend bool operator==(const Arrangement&, const Arrangement&) = default;
};

// The file: pretty JSON, nothing after the closing brace.
std::string write_pretty(const Arrangement& arrangement);
// The shared copy: the same keys without any white space.
std::string write_compact(const Arrangement& arrangement);
// One JSON object and nothing but white space after it. A key given twice
// in one object is refused.
std::expected<Arrangement, json::Error> read(std::string_view text);

// For an arrangement from outside this desktop (the organisation's): every
// node carrying a launch risk is marked confirm_launch.
size_t mark_foreign(Arrangement& arrangement);

// The file of an arrangement id in `folder`; an id that is empty or holds a
// slash, a backslash or a dot is refused (NoSuchArrangement).
std::expected<std::filesystem::path, Error> file_in(const std::filesystem::path& folder, std::string_view id);

struct Listed {
  std::string id;  // the file name without ".json"
  Arrangement arrangement;
};

// What the library offers from one folder: every "*.json" file (the suffix
// in lower case) that reads, has version 0 or 1 and at least one node,
// sorted by name in lower case (stable). Files that do not qualify are left
// out without a word.
std::vector<Listed> list_folder(const std::filesystem::path& folder);

}  // namespace model::arrangement

template <>
struct json::Codec<model::arrangement::ArrangementNode> {
  using T = model::arrangement::ArrangementNode;
  static constexpr bool may_fail = false;
  static std::string expecting() { return Codec<model::node::StoredNode>::expecting(); }
  static void read(Reader& r, NodeId id, T& out);
  static void write(Writer& w, const T& value);
};

template <>
struct json::Describe<model::arrangement::ArrangementConnection> {
  using T = model::arrangement::ArrangementConnection;
  static constexpr auto record = json::record<T>("ArrangementConnection", json::field("source", &T::source),
                                                 json::field("target", &T::target), json::field("kind", &T::kind));
};

template <>
struct json::Describe<model::arrangement::ArrangementOrigin> {
  using T = model::arrangement::ArrangementOrigin;
  static constexpr auto record = json::record<T>("ArrangementOrigin", json::field("x", &T::x), json::field("y", &T::y));
};
template <>
struct json::Codec<model::arrangement::ArrangementOrigin>
    : model::internal::FiniteRecord<model::arrangement::ArrangementOrigin> {};

template <>
struct json::Describe<model::arrangement::Arrangement> {
  using T = model::arrangement::Arrangement;
  static constexpr auto record =
      json::record<T>("Arrangement", json::field("schema_version", &T::schema_version), json::field("name", &T::name),
                      json::field("nodes", &T::nodes), json::field("connections", &T::connections, json::Default),
                      json::field("origin", &T::origin));
};
