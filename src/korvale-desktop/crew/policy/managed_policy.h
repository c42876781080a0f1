#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "entitlement/managed/loaded.h"

// This computer's managed policy, read once per process: changes to the
// file take effect at the next start of the desktop.
//
//   if (const auto& problem = policy::problem()) refuse(*problem);
//   const auto& outcome = policy::loaded();  // also what the policy cache puts in its managed slot
//
// Any thread. The first call reads the file while the others wait; the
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

// The cell of the file at "/etc/korvale/managed-policy.json".
extern OnceLoaded LOADED;

// The outcome for this process, reading the file on the first call only.
const entitlement::managed::Loaded& loaded();

#ifdef KORVALE_TEST_HOOKS
// Test builds only: the file is read from `folder`, which with the file
// must belong to this user, in place of the machine's. Called before the
// first loaded(); release builds have no way to read another file.
void read_from_folder_for_tests(std::filesystem::path folder);
#endif

// Why the managed policy file could not be used; while set, the closed
// policy is in force and agent launches and remote hosts are refused with
// this text.
const std::optional<std::string>& problem();

}  // namespace korvale_desktop::crew::policy
