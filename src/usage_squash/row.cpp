/*
 * Moves the record list out of a local manifest result, or gives none.
 */
#include "usage_squash/row.h"

namespace usage_squash {

std::vector<layers::manifest::LayerRecord> records_of(const layers::Layers& layers) {
  auto manifest = layers.manifest();
  if (!manifest) return {};
  return std::move(manifest->layers);
}

}  // namespace usage_squash
