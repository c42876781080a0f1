#pragma once

#include <string_view>

namespace term::links {

// Whether a web address that terminal output or an agent names may be
// handed to the user's browser: "http://" or "https://" (any case) followed
// by a host, with no control characters or spaces anywhere. Other schemes
// (file:, javascript:, custom handlers) could open local files or programs.
bool openable_address(std::string_view address);

}  // namespace term::links
