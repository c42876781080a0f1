#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "entitlement/managed/loaded.h"

// This computer's managed policy, read once per run: changes to the file
// take effect at the next start of the desktop. Start-up hands the run's
// Policy (policy.h) a cell over the machine's file; a test hands its own a
// loader of its own.
//
//   policy::OnceLoaded managed(policy::machine_file());
//   if (const auto& problem = managed.get().problem) refuse(*problem);
//
// Any thread. The first get() reads the file while the others wait; the
// outcome never changes afterwards and is shared without a lock.
namespace korvale_desktop::crew::policy {

// A once cell for one loader's outcome: filled by the first get(), which
// logs what the outcome says (never the file's contents).
class OnceLoaded {
 public:
  using Loader = std::function<entitlement::managed::Loaded()>;
  explicit OnceLoaded(Loader loader) : loader_(std::move(loader)) {}

  const entitlement::managed::Loaded& get();

 private:
  Loader loader_;
  std::once_flag once_;
  std::optional<entitlement::managed::Loaded> value_;
};

// The file at "/etc/korvale/managed-policy.json".
OnceLoaded::Loader machine_file();

#ifdef KORVALE_TEST_HOOKS
// Test builds only: the file in `folder`, which with the file must belong
// to this user, in place of the machine's (as start-up read the folder);
// release builds have no way to read another file.
OnceLoaded::Loader folder_file_for_tests(std::filesystem::path folder);
#endif

}  // namespace korvale_desktop::crew::policy
