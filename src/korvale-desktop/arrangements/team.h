// The organisation's side of the desktop as far as arrangements need it.
// This build has no organisation service: nobody may share, and sharing
// asks the user to sign in first.
//
// can_share: any thread, never blocks. share: blocking by contract (with a
// service it is a network call), so callers run it on the background
// executor.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace korvale_desktop::team {

inline constexpr std::string_view kSignInFirst = "Sign in first (bottom left) to use an organisation.";

// Whether the user may share with (and withdraw from) the organisation.
bool can_share();
// Publishes `body` as the organisation's shared document `key`; an empty
// body withdraws it.
std::expected<void, std::string> share(std::string_view key, std::string_view body);

}  // namespace korvale_desktop::team
