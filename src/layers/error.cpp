#include <fmt/format.h>

#include "layers/layers.h"

namespace layers {

std::string LayerError::text() const {
  if (const auto* message = std::get_if<Message>(&value)) return message->text;
  if (const auto* git_error = std::get_if<git::GitError>(&value)) return git_error->text();
  return fmt::format("could not save the layer list: {}", std::get<Save>(value).description);
}

}  // namespace layers
