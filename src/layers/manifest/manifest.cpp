/*
 * Builds a canvas's first manifest and looks records up by id. The lookups scan the list and
 * return pointers into it, so adding or removing a layer can leave a held pointer dangling.
 */
#include "layers/manifest/manifest.h"

namespace layers::manifest {

LayerManifest LayerManifest::fresh(LayerOwnerKey owner, std::string project_folder) {
  LayerManifest manifest;
  manifest.schema_version = kSchemaVersion;
  manifest.owner = std::move(owner);
  manifest.active_layer_id = "base";
  LayerRecord base;
  base.id = "base";
  base.display_name = "Base";
  base.working_directory = std::move(project_folder);
  base.backend = LayerBackend::Base;
  base.lifecycle = LayerLifecycle::Available;
  base.creation_order = 0;
  manifest.layers.push_back(std::move(base));
  return manifest;
}

LayerRecord* LayerManifest::layer(std::string_view id) {
  for (LayerRecord& record : layers) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

const LayerRecord* LayerManifest::layer(std::string_view id) const {
  for (const LayerRecord& record : layers) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

// Null when the active id names no record, so check the result before use.
const LayerRecord* LayerManifest::active() const { return layer(active_layer_id); }

}  // namespace layers::manifest
