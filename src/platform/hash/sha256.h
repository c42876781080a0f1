#pragma once

#include "platform/crypto/sha256.h"

// SHA-256 lives in platform/crypto; these names keep the callers that came
// before it compiling.
namespace hash {

using crypto::file_sha256_hex;
using crypto::Sha256;
using crypto::sha256;
using crypto::Sha256Digest;
using crypto::sha256_hex;

}  // namespace hash
