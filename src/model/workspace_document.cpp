/*
 * Creates, reads and writes canvas documents and hands out their node ids. Text is decoded
 * straight from its parsed form first, and goes through the generic tree only when that is
 * refused. The file form and the value form are both written by the codec at the end, which puts
 * version_to_write in place of the stored schema version and leaves the held document unchanged.
 */
#include "model/workspace_document.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include "platform/json/tree.h"
#include "store/versioned.h"

namespace model::workspace {

WorkspaceDocument WorkspaceDocument::make(WorkspaceIdentity identity, std::optional<RemoteBinding> remote) {
  WorkspaceDocument document;
  document.schema_version = CURRENT;
  document.workspace = std::move(identity);
  document.remote_binding = std::move(remote);
  return document;
}

std::optional<WorkspaceDocument> WorkspaceDocument::decode_parsed(const json::Document& text) {
  auto document = json::read_node<WorkspaceDocument>(text, text.root());
  if (!document) return std::nullopt;
  return std::move(*document);
}

uint32_t WorkspaceDocument::version_to_write() const {
  // A newer version wins over the machine check: 12 is written as 12 with or without hosts.
  if (schema_version > SUPPORTED) return schema_version;
  const bool on_machines =
      !hosts.empty() || std::any_of(nodes.begin(), nodes.end(), [](const StoredNode& n) { return n.host.has_value(); });
  return on_machines ? WITH_MACHINES : CURRENT;
}

NodeId WorkspaceDocument::allocate_node_id() {
  // The largest id is kept back as the mark of an exhausted range: a file
  // that uses it (only a hand-edited one can) falls back to the lowest
  // free id.
  constexpr uint64_t kLast = std::numeric_limits<uint64_t>::max();
  // The mark alone is not enough, since a file may hold ids above it: a mark of 3 and a node 100
  // give 101 and move the mark to 102.
  uint64_t next = next_node_id;
  bool exhausted = next == kLast;
  for (const StoredNode& node : nodes) {
    // The first test keeps the + 1 in the second from wrapping to 0. The id just below the largest
    // also counts as exhausted, as its successor would be the reserved one.
    if (node.id.value == kLast || node.id.value + 1 == kLast) {
      exhausted = true;
    } else if (node.id.value >= next) {
      next = node.id.value + 1;
    }
  }
  if (!exhausted) {
    next_node_id = next + 1;
    return NodeId{next};
  }
  // Only nodes now in the document count here, and the mark stays put, so the caller must add the
  // node before asking again or it gets the same id.
  std::unordered_set<uint64_t> used;
  for (const StoredNode& node : nodes) used.insert(node.id.value);
  uint64_t free = 0;
  while (used.contains(free)) ++free;
  return NodeId{free};
}

const StoredNode* WorkspaceDocument::find_node(NodeId id) const {
  for (const StoredNode& node : nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

StoredNode* WorkspaceDocument::find_node(NodeId id) {
  // The object itself is not const in this overload, so the constness added for the shared search
  // can be taken off again.
  return const_cast<StoredNode*>(std::as_const(*this).find_node(id));
}

std::string encode_file(const WorkspaceDocument& document) { return json::write_pretty(document); }

std::string file_bytes(const WorkspaceDocument& document) {
  std::string bytes = encode_file(document);
  bytes.push_back('\n');
  return bytes;
}

json::Tree to_value(const WorkspaceDocument& document) {
  // Writing cannot fail (no float reaches the writer unless finite), so
  // neither can parsing what was written.
  return json::parse_tree(json::write(document)).value();
}

std::expected<WorkspaceDocument, json::Error> from_value(const json::Tree& value) {
  return json::from_tree<WorkspaceDocument>(value);
}

std::expected<WorkspaceDocument, json::Error> from_text(std::string_view text) {
  auto parsed = json::Document::parse(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // A refused direct read carries no reason. The second read of the same parse decides, and its
  // value or error is what the caller gets.
  if (auto document = WorkspaceDocument::decode_parsed(*parsed)) return std::move(*document);
  return from_value(json::to_tree(*parsed, parsed->root()));
}

store::versioned::LoadResult<WorkspaceDocument> load(const std::filesystem::path& path) {
  return store::versioned::load<WorkspaceDocument>(path);
}

size_t mark_foreign(WorkspaceDocument& document) { return node::mark_foreign(document.nodes); }

}  // namespace model::workspace

void json::Codec<model::workspace::WorkspaceDocument>::write(Writer& w, const T& document) {
  const detail::RecordInfo& fields = info();
  w.begin_object();
  // Relies on schema_version being described first; the loop below starts at 1 so that it is not
  // written twice.
  w.key(fields.fields[0].name);  // schema_version, as chosen for writing
  w.integer(static_cast<uint64_t>(document.version_to_write()));
  for (size_t k = 1; k < fields.count; ++k) {
    const detail::FieldOps& field = fields.fields[k];
    // This is where empty hosts and a next_node_id of 0 drop out of the output.
    if (!field.written(&document)) continue;
    w.key(field.name);
    field.write(w, &document);
  }
  w.end_object();
}
