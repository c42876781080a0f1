/*
 * Makes an available layer the active one in the saved manifest. The lock is taken before the
 * manifest is read and kept past the save, so both steps fall under one hold of it.
 */
#include "layers/layers.h"
#include "platform/errors/try.h"

namespace layers {

std::expected<void, LayerError> Layers::switch_to(std::string_view layer_id) const {
  auto lock = TRY(lock_folder());
  auto manifest = TRY(this->manifest());
  const manifest::LayerRecord* record = manifest.layer(layer_id);
  if (record == nullptr) return std::unexpected(LayerError::message("that layer does not exist"));
  if (record->lifecycle != manifest::LayerLifecycle::Available) {
    return std::unexpected(LayerError::message("only an available layer can be shown"));
  }
  manifest.active_layer_id = std::string(layer_id);
  return save(manifest);
}

}  // namespace layers
