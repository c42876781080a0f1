#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a GoogleTest program says of its tests: the markers of its output,
// read a line at a time, its test listing, and the filters that name tests.
namespace run_whole {

enum class Mark { Run, Passed, Failed, Skipped };

struct Event {
  Mark mark = Mark::Run;
  std::string test;  // "Suite.Name", "Prefix/Suite.Name/3"
  friend bool operator==(const Event&, const Event&) = default;
};

// The marker GoogleTest wrote into `line` ("[ RUN      ] Suite.Name",
// "[       OK ] Suite.Name (3 ms)", "[  FAILED  ] Suite.Name, where
// GetParam() = 2 (0 ms)"), wherever it starts: a test's own output without a
// final newline runs into it. Nothing for other lines, the summary's counts
// included.
std::optional<Event> event_in(std::string_view line);

// The tests `--gtest_list_tests` printed, "Suite.Name" each, in its order.
std::vector<std::string> listed_tests(std::string_view listing);

// Whether GoogleTest runs the test only when asked to run disabled ones.
bool disabled(std::string_view test);

// --gtest_filter values that together name exactly `tests`, none longer than
// `limit` bytes: the kernel takes no single argument over 128 KiB.
std::vector<std::string> filters_for(const std::vector<std::string>& tests, size_t limit = 64 * 1024);

}  // namespace run_whole
