// Any byte sequence as a project's ".korvale/layers.toml": the reader gives
// a whole configuration or one error text naming the file, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "layers/setup/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto config = layers::setup::parse_config(bytes);
  if (!config && !config.error().text().starts_with(".korvale/layers.toml is invalid: ")) std::abort();
  return 0;
}
