/*
 * Returns the program's build stamps and joins them into one line, leaving out what is empty or
 * does not apply.
 */
#include "build_info/build_info.h"

#include <fmt/format.h>

namespace build_info {
namespace stamp {
// Without extern these const arrays would have internal linkage and need an initializer here.
extern const char kVersion[];
extern const char kCommit[];
extern const char kCommitDate[];
extern const char kBuildTime[];
}  // namespace stamp

std::string_view version() { return stamp::kVersion; }
std::string_view commit() { return stamp::kCommit; }
std::string_view commit_date() { return stamp::kCommitDate; }
std::string_view build_time() { return stamp::kBuildTime; }

bool is_debug() {
#ifdef KORVALE_DEBUG_BUILD
  return true;
#else
  return false;
#endif
}

std::string describe(std::string_view version, std::string_view commit, std::string_view date, bool debug) {
  std::string inside(commit);
  // The separator comes with the part it precedes, so an empty date leaves no stray comma.
  if (!date.empty()) fmt::format_to(std::back_inserter(inside), ", {}", date);
  if (debug) inside += ", debug";
  return fmt::format("{} ({})", version, inside);
}

std::string describe() { return describe(version(), commit(), commit_date(), is_debug()); }

}  // namespace build_info
