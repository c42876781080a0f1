#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "agents/outside_files/read_text.h"

// Whether requirements an administrator (or Codex's cloud service) imposes
// on Codex leave room for the bridge. Where it cannot be told, the answer
// leans to the cautious side.
//
//   auto managed = agents::launch::codex_managed("linux", read_text(etc / "requirements.toml"),
//                                                read_text(etc / "managed_config.toml"),
//                                                agents::native::codex_cloud_managed(home));
namespace agents::launch {

struct CodexManaged {
  struct Unmanaged {};
  struct NotChecked {};  // not Linux, and some managed requirement is present
  struct Restricts {
    std::string key;  // the first restricting key found
  };
  struct CannotCheck {};  // cloud requirements may apply, or a managed file is unreadable
  std::variant<Unmanaged, NotChecked, Restricts, CannotCheck> value;
};

// `os` is "linux" on Linux; the two files are "requirements.toml" and
// "managed_config.toml" as read (missing, unreadable or their text).
CodexManaged codex_managed(std::string_view os, const outside_files::FileText& requirements,
                           const outside_files::FileText& managed_config, bool cloud_may_apply);

}  // namespace agents::launch

namespace agents::native {

// True when cloud requirements may restrict Codex with this home, or when
// that cannot be ruled out (an unlistable home, an unreadable cache file).
bool codex_cloud_managed(const std::filesystem::path& codex_home);

}  // namespace agents::native
