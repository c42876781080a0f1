// Any bytes as the payload of a signed server manifest and as its file
// list: the readers answer a manifest or a message, never anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host_client/provision.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace remote = host_client::remote;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto files = remote::read_manifest_files(bytes);
  if (!files && files.error().message.empty()) std::abort();
  auto manifest = remote::read_manifest(bytes);
  if (!manifest && manifest.error().message.empty()) std::abort();
  return 0;
}
