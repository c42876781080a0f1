#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layers/setup/setup.h"

// "manifest.json" of a canvas's layer folder: the canvas's layers in the
// order they were added, which one is active, and the state of each. Read
// whole and written whole; the writer's member order and pretty form are
// fixed, since the data-folder move rewrites these files in place.
namespace layers::manifest {

enum class LayerBackend { Base, Worktree };
enum class LayerLifecycle { Provisioning, Available, Archived, Failed };
enum class LayerOperation { Preflight, CreateWorktree, LoadCanvas, Archive, Restore };
enum class CreationEvidence { BranchCreatedNoWorktree, WorktreeCreated };

struct LayerFailureRecord {
  LayerOperation operation = LayerOperation::Preflight;
  std::string public_message;
  std::optional<CreationEvidence> creation_evidence;
  friend bool operator==(const LayerFailureRecord&, const LayerFailureRecord&) = default;
};

struct LayerOwnerKey {
  std::string workspace_id;
  std::string canvas_id;
  friend bool operator==(const LayerOwnerKey&, const LayerOwnerKey&) = default;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

struct LayerRecord {
  std::string id;  // "base", or 32 lowercase hex digits
  std::string display_name;
  std::optional<std::string> source_layer_id;
  std::optional<std::string> base_commit_oid;
  std::optional<std::string> source_branch_name;
  std::optional<std::string> base_branch_name;
  bool managed_branch = false;
  std::string working_directory;
  LayerBackend backend = LayerBackend::Worktree;
  LayerLifecycle lifecycle = LayerLifecycle::Provisioning;
  std::uint32_t creation_order = 0;
  std::optional<LayerFailureRecord> last_failure;
  bool legacy_canvas_migrated = false;
  std::vector<setup::LayerPort> ports;
  Environment env;

  // What the layer's terminals get: KORVALE_LAYER, PORT and the
  // KORVALE_PORT_ variables, then KORVALE_LAYER_NAME, KORVALE_LAYER_BRANCH
  // and the stored pairs.
  Environment terminal_env() const;
  friend bool operator==(const LayerRecord&, const LayerRecord&) = default;
};

struct LayerManifest {
  std::uint32_t schema_version = 1;
  LayerOwnerKey owner;
  std::string active_layer_id = "base";
  std::vector<LayerRecord> layers;

  // Schema 1, the owner, "base" active, and the base record alone.
  static LayerManifest fresh(LayerOwnerKey owner, std::string project_folder);
  LayerRecord* layer(std::string_view id);
  const LayerRecord* layer(std::string_view id) const;
  const LayerRecord* active() const;
  friend bool operator==(const LayerManifest&, const LayerManifest&) = default;
};

// The newest schema this build writes; a file with a larger one is left
// untouched.
inline constexpr std::uint32_t kSchemaVersion = 1;

// The strict reader: Unreadable, with the reader's words, for bytes that
// are not a manifest.
std::expected<LayerManifest, LayerError> parse(std::string_view bytes);
// The fixed pretty form.
std::string write(const LayerManifest& manifest);

}  // namespace layers::manifest
