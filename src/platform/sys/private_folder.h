#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>

#include "platform/sys/error.h"

// A folder that only its owner can enter, in a place where other users may
// make files too (the shared temporary folder): made 0700 when it is
// missing, and checked every time, since another user may have made it
// first to read or plant what goes in it.
//
//   if (auto ok = sys::private_folder("/tmp/korvale-1000", ::geteuid()); !ok) fail(ok.error().text());
namespace sys {

// Makes `folder` (its parent must exist) with mode 0700, or takes the one
// there. Refused, with a sentence that names the folder and what is wrong,
// when it is a symbolic link, no folder, owned by anyone but `owner`, or
// open to the group or others. A refused folder is left as it is.
Result<void> private_folder(const std::filesystem::path& folder, uid_t owner);

}  // namespace sys
