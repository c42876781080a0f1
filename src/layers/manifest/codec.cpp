// The manifest's JSON form: the strict reader and the fixed pretty writer,
// both from one description of the records.
#include <string>

#include "layers/manifest/manifest.h"
#include "platform/json/json.h"

namespace layers::manifest {
namespace {

// One "env" pair, stored as a JSON array of two strings, name first.
struct EnvPair {
  std::string name;
  std::string value;
};

// A record as stored: the record itself with its env pairs in their JSON
// form (std::pair has no JSON form of its own).
struct StoredRecord : LayerRecord {
  // Filled from the JSON by the reader and from env by write(). The inherited env has no entry in
  // the description below and stays empty while a record is in this form.
  std::vector<EnvPair> pairs;
};

// LayerManifest with its records in stored form. The namespaces are closed after it because a
// specialization of a json template has to be declared in a namespace that encloses json, here the
// global one.
struct StoredManifest {
  std::uint32_t schema_version = 0;
  LayerOwnerKey owner;
  std::string active_layer_id;
  std::vector<StoredRecord> layers;
};

}  // namespace
}  // namespace layers::manifest

// Written by hand because a pair is stored as an array, not as an object with named members. It
// has to stand before parse() and write(), whose calls instantiate it.
template <>
struct json::Codec<layers::manifest::EnvPair> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "a pair of strings"; }
  static void read(Reader& r, NodeId id, layers::manifest::EnvPair& out) {
    const Node& n = r.node(id);
    // Exactly two elements are taken: ["A", "1", "2"] and {"A": "1"} are both refused. The check
    // stands ahead of the lookups below, which count on both elements being there.
    if (n.kind != Kind::Array || n.count != 2) r.invalid_type(id, expecting());
    const NodeId name = r.doc().first_child(id);
    // Elements of an array are chained, so the value is the node after the name.
    const NodeId value = r.node(name).next;
    Codec<std::string>::read(r, name, out.name);
    Codec<std::string>::read(r, value, out.value);
  }
  static void write(Writer& w, const layers::manifest::EnvPair& pair) {
    w.begin_array();
    w.string(pair.name);
    w.string(pair.value);
    w.end_array();
  }
};

template <>
struct json::Describe<layers::manifest::LayerBackend> {
  using E = layers::manifest::LayerBackend;
  // These spellings are the stored form, and case counts: "Base" is refused. Changing one makes
  // manifests already on disk unreadable.
  static constexpr auto enumeration =
      json::enumeration<E>("LayerBackend", {{E::Base, "base"}, {E::Worktree, "worktree"}}).only_strings();
};

template <>
struct json::Describe<layers::manifest::LayerLifecycle> {
  using E = layers::manifest::LayerLifecycle;
  // A new state needs a row here as well as in the enum, or it has no stored name.
  static constexpr auto enumeration =
      json::enumeration<E>("LayerLifecycle", {{E::Provisioning, "provisioning"},
                                              {E::Available, "available"},
                                              {E::Archived, "archived"},
                                              {E::Failed, "failed"}})
          .only_strings();
};

template <>
struct json::Describe<layers::manifest::LayerOperation> {
  using E = layers::manifest::LayerOperation;
  static constexpr auto enumeration = json::enumeration<E>("LayerOperation", {{E::Preflight, "preflight"},
                                                                              {E::CreateWorktree, "create_worktree"},
                                                                              {E::LoadCanvas, "load_canvas"},
                                                                              {E::Archive, "archive"},
                                                                              {E::Restore, "restore"}})
                                          .only_strings();
};

template <>
struct json::Describe<layers::manifest::CreationEvidence> {
  using E = layers::manifest::CreationEvidence;
  static constexpr auto enumeration =
      json::enumeration<E>("CreationEvidence", {{E::BranchCreatedNoWorktree, "branch_created_no_worktree"},
                                                {E::WorktreeCreated, "worktree_created"}})
          .only_strings();
};

template <>
struct json::Describe<layers::setup::LayerPort> {
  using T = layers::setup::LayerPort;
  // The port is read within the range of its member type, so 70000 is refused and not wrapped.
  static constexpr auto record = json::record<T>("LayerPort", json::field("name", &T::name), json::field("port", &T::port));
};

template <>
struct json::Describe<layers::manifest::LayerFailureRecord> {
  using T = layers::manifest::LayerFailureRecord;
  // Missing evidence and null evidence both read as none, and none is written as null. The
  // operation and the message have to be present.
  static constexpr auto record =
      json::record<T>("LayerFailureRecord", json::field("operation", &T::operation),
                      json::field("public_message", &T::public_message),
                      json::field("creation_evidence", &T::creation_evidence));
};

template <>
struct json::Describe<layers::manifest::LayerOwnerKey> {
  using T = layers::manifest::LayerOwnerKey;
  static constexpr auto record = json::record<T>("LayerOwnerKey", json::field("workspace_id", &T::workspace_id),
                                                 json::field("canvas_id", &T::canvas_id));
};

namespace layers::manifest {
namespace {

// A field of the stored record that is a member of LayerRecord itself.
template <typename M>
constexpr auto record_field(std::string_view name, M LayerRecord::*member, unsigned flags = json::Required) {
  // A pointer to an inherited member has the type M LayerRecord::*, from which the record type
  // would be deduced as LayerRecord. Naming both template arguments makes it convert to a member
  // of StoredRecord, so that it fits in one description with pairs.
  return json::field<StoredRecord, M>(name, member, flags);
}

}  // namespace
}  // namespace layers::manifest

template <>
struct json::Describe<layers::manifest::StoredRecord> {
  using T = layers::manifest::StoredRecord;
  using R = layers::manifest::LayerRecord;
  // The order of the rows is the order in the file. Default lets a member be missing, as in a
  // manifest without ports. OmitAbsent leaves base_branch_name out when it has no value, while the
  // other optionals are written as null, and OmitEmpty does the same for an env without pairs. The
  // name given is LayerRecord, not the helper type's own.
  static constexpr auto record = json::record<T>(
      "LayerRecord", layers::manifest::record_field("id", &R::id),
      layers::manifest::record_field("display_name", &R::display_name),
      layers::manifest::record_field("source_layer_id", &R::source_layer_id),
      layers::manifest::record_field("base_commit_oid", &R::base_commit_oid),
      layers::manifest::record_field("source_branch_name", &R::source_branch_name),
      layers::manifest::record_field("base_branch_name", &R::base_branch_name, json::OmitAbsent),
      layers::manifest::record_field("managed_branch", &R::managed_branch, json::Default),
      layers::manifest::record_field("working_directory", &R::working_directory),
      layers::manifest::record_field("backend", &R::backend),
      layers::manifest::record_field("lifecycle", &R::lifecycle),
      layers::manifest::record_field("creation_order", &R::creation_order),
      layers::manifest::record_field("last_failure", &R::last_failure),
      layers::manifest::record_field("legacy_canvas_migrated", &R::legacy_canvas_migrated, json::Default),
      layers::manifest::record_field("ports", &R::ports, json::Default),
      json::field("env", &T::pairs, json::Default | json::OmitEmpty));
};

template <>
struct json::Describe<layers::manifest::StoredManifest> {
  using T = layers::manifest::StoredManifest;
  static constexpr auto record =
      json::record<T>("LayerManifest", json::field("schema_version", &T::schema_version),
                      json::field("owner", &T::owner), json::field("active_layer_id", &T::active_layer_id),
                      json::field("layers", &T::layers));
};

namespace layers::manifest {

// Reads the stored form, then turns it into the plain one. The schema version is carried over as
// read and not compared with kSchemaVersion, so telling a newer file apart is up to the caller.
// Top-level members are moved one by one: a new one needs a line here, one in write() and a row in
// StoredManifest's description. A new LayerRecord member travels with the record and needs only
// its row.
std::expected<LayerManifest, LayerError> parse(std::string_view bytes) {
  auto stored = json::read<StoredManifest>(bytes);
  if (!stored) return std::unexpected(LayerError::unreadable(std::move(stored.error())));
  LayerManifest manifest;
  manifest.schema_version = stored->schema_version;
  manifest.owner = std::move(stored->owner);
  manifest.active_layer_id = std::move(stored->active_layer_id);
  manifest.layers.reserve(stored->layers.size());
  for (StoredRecord& stored_record : stored->layers) {
    // Only the LayerRecord part is moved out. The pairs belong to the derived type, so they are
    // still intact for the loop below.
    LayerRecord record = std::move(static_cast<LayerRecord&>(stored_record));
    record.env.clear();
    for (EnvPair& pair : stored_record.pairs) record.env.emplace_back(std::move(pair.name), std::move(pair.value));
    manifest.layers.push_back(std::move(record));
  }
  return manifest;
}

// The mirror of parse(): the manifest is copied into the stored form, so the caller's own is left
// as it was.
std::string write(const LayerManifest& manifest) {
  StoredManifest stored;
  stored.schema_version = manifest.schema_version;
  stored.owner = manifest.owner;
  stored.active_layer_id = manifest.active_layer_id;
  stored.layers.reserve(manifest.layers.size());
  for (const LayerRecord& record : manifest.layers) {
    StoredRecord& out = stored.layers.emplace_back();
    static_cast<LayerRecord&>(out) = record;
    // The assignment above copied env too. The pairs carry it from here on, in the same order, so
    // the copy is dropped.
    out.env.clear();
    for (const auto& [name, value] : record.env) out.pairs.push_back({name, value});
  }
  return json::write_pretty(stored);
}

}  // namespace layers::manifest
