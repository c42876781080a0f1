// A keyring of one fixed public key whose seed no one holds: a document
// that opens with it was accepted without a valid signature.
#pragma once

#include "signing/signing.h"

namespace fuzz {

inline const signing::Keyring& unheld_keyring() {
  static const signing::Keyring ring = [] {
    signing::Keyring r;
    signing::PublicKey key{};
    key.fill(0x5a);
    r.add("fuzz", key);
    return r;
  }();
  return ring;
}

}  // namespace fuzz
