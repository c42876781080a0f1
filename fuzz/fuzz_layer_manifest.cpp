// Any byte sequence as a canvas's "manifest.json": the strict reader gives a
// manifest or a reason, never a crash; what it gives, the writer writes in
// a form that reads back to the very same manifest and the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "layers/manifest/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto manifest = layers::manifest::parse(bytes);
  if (!manifest) {
    if (manifest.error().text().empty()) std::abort();
    return 0;
  }
  const std::string written = layers::manifest::write(*manifest);
  auto again = layers::manifest::parse(written);
  if (!again || *again != *manifest) std::abort();
  if (layers::manifest::write(*again) != written) std::abort();
  return 0;
}
