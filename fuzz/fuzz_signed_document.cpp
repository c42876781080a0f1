// Any byte sequence as a signed document: opening it never succeeds without
// the key's signature, and every refusal is one of the three texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "signing/signing.h"
#include "unheld_keyring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const signing::Keyring& ring = fuzz::unheld_keyring();
  for (const signing::Keyring* keys : {&ring, &signing::Keyring::built_in()}) {
    auto opened = signing::open(bytes, *keys, "server");
    if (opened && keys == &ring) std::abort();
    if (!opened) {
      const std::string e = opened.error().text();
      if (e != "not a signed server document" && e != "the signature does not match" &&
          e.rfind("signed with an unknown key (", 0) != 0) {
        std::abort();
      }
    }
  }
  return 0;
}
