// What the host client reads from files others write: the endpoint file,
// the token file, /proc/locks and /proc/<pid>/stat. Any bytes give a value
// or nothing, never a crash; an endpoint that reads writes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host_client/endpoint.h"
#include "host_client/service_os.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace endpoint = host_client::endpoint;
  if (auto info = endpoint::parse(text)) {
    if (endpoint::parse(endpoint::encode(*info)) != info) std::abort();
  }
  if (auto token = endpoint::token_of(text); token && token->size() > size) std::abort();
  namespace os = host_client::service::platform::os;
  (void)os::lock_holders_in(text, 0xfe, 0, 4242);
  (void)os::parse_stat(text);
  return 0;
}
