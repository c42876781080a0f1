#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "store/store_error.h"

// What a versioned load (versioned.h) gives, apart from the loading itself,
// so that a document's header can name its load without the JSON tree.
namespace store::versioned {

// A successful load.
template <typename T>
struct Loaded {
  T document;
  std::optional<uint32_t> migrated_from;  // set when this load migrated and rewrote the file
  bool newer = false;                     // above SUPPORTED: must not be saved over the file
};

// Absent file (nothing), a Loaded document, or why it failed.
template <typename T>
using LoadResult = std::expected<std::optional<Loaded<T>>, StoreError>;

}  // namespace store::versioned
