/*
 * Joins a log folder's files into one string, flushing first so that buffered lines are not
 * missed.
 */
#include "diag/testing/logged.h"

#include "diag/logging.h"
#include "test_support/test_support.h"

namespace diag::testing {

std::string logged(const std::filesystem::path& folder) {
  diag::flush();
  std::string all;
  for (const auto& name : test_support::names_in(folder)) all += test_support::read_text(folder / name);
  return all;
}

}  // namespace diag::testing
