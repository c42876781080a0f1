#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "agents/accounts/account.h"

namespace agents::accounts {

inline constexpr size_t kMaxKeyBytes = 2560;

// The key to keep from what the user pasted: white space at both ends
// (a copied line feed, indentation) is dropped; white space inside, an empty
// entry or more than 2560 bytes is refused. The white-space test comes
// first, so an over-long key with a space in it is told about the space.
std::expected<std::string, AccountError> clean_secret(std::string_view entered);

}  // namespace agents::accounts
