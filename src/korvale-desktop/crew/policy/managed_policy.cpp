/*
 * Loads the managed policy at most once per cell, turns a loader's exception into an outcome that
 * carries the closed policy, and logs that outcome. The first get() does all of this inside
 * call_once; later calls return the same stored value.
 */
#include "korvale-desktop/crew/policy/managed_policy.h"

#include <unistd.h>

#include <exception>

#include "diag/logging.h"

namespace korvale_desktop::crew::policy {
namespace {

namespace managed = entitlement::managed;

constexpr std::string_view kTarget = "korvale_desktop::crew::policy";

// A loader that throws still leaves the closed policy in force, never none.
managed::Loaded load_guarded(const OnceLoaded::Loader& loader) {
  try {
    // Catching here also settles the outcome: an exception that left call_once would leave the
    // flag unset, and the next get() would load again.
    return loader();
  } catch (const std::exception& e) {
    return managed::unreadable(std::filesystem::path(managed::kFolder) / managed::kFileName, e.what());
  } catch (...) {
    return managed::unreadable(std::filesystem::path(managed::kFolder) / managed::kFileName, "unknown error");
  }
}

// Nothing of the file but its path and why it was refused: the problem
// text never quotes the file's values.
void log_outcome(const managed::Loaded& outcome) {
  // A refused file carries a policy too, the closed one, so the problem must be ruled out as well.
  // With neither policy nor problem nothing is logged here.
  if (outcome.policy && !outcome.problem && outcome.path) {
    diag::info(kTarget, "managed policy in force", {{"path", *outcome.path}});
  }
  if (outcome.problem) {
    diag::warn(kTarget, "managed policy not used; the closed policy is in force",
               {{"path", outcome.path.value_or(std::filesystem::path(managed::kFolder) / managed::kFileName)},
                {"why", *outcome.problem}});
  }
  // Independent of the cases above: a policy can be in force while its export target is dropped.
  if (outcome.audit_export_ignored) {
    diag::warn(kTarget,
               "audit export ignored: the collector URL must be https (http only to this computer), without user "
               "info, and its headers plain text");
  }
}

}  // namespace

const managed::Loaded& OnceLoaded::get() {
  std::call_once(once_, [this] {
    value_ = load_guarded(loader_);
    log_outcome(*value_);
  });
  return *value_;
}

OnceLoaded::Loader machine_file() {
  return [] { return managed::load(); };
}

#ifdef KORVALE_TEST_HOOKS
OnceLoaded::Loader folder_file_for_tests(std::filesystem::path folder) {
  return [folder = std::move(folder)] { return managed::load_at(folder, ::getuid()); };
}
#endif

}  // namespace korvale_desktop::crew::policy
