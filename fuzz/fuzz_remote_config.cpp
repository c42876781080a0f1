// Any byte sequence as a remote configuration: as the whole document it
// never opens, and as a payload signed with the fuzzer's own key it either
// reads or is refused as unreadable; the patches it carries apply or are
// skipped, never throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remote_config/remote_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const signing::KeyPair pair = *signing::generate();
  static const signing::Keyring ring = [] {
    signing::Keyring r;
    r.add("fuzz", pair.public_key);
    return r;
  }();
  if (remote_config::verify(bytes, ring)) std::abort();  // no signature of the key

  auto sealed = signing::seal(bytes, remote_config::kTag, pair.seed);
  if (!sealed) return 0;  // not a payload with a key id
  auto config = remote_config::verify(*sealed, ring);
  if (!config) {
    // The payload names its own key id, which may be another than the fuzzer's.
    if (config.error().text().rfind("the remote config is not readable: ", 0) != 0 &&
        config.error().text().rfind("signed with an unknown key (", 0) != 0) {
      std::abort();
    }
    return 0;
  }
  const remote_config::Applied applied = remote_config::patched(&*config);
  if (applied.built_in_error) std::abort();
  return 0;
}
