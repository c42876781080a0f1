#pragma once

#include <string>

#include "agents/accounts/account.h"

namespace agents::accounts {

// A credential in a few words for lists and sheets: "its own folder",
// "1 API key", "a pool of 3 API keys", or the endpoint's address as stored.
// Never a secret: the records hold none.
std::string describe(const Credential& credential);

}  // namespace agents::accounts
