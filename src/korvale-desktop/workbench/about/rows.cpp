/*
 * Builds the facts as label and value pairs from the build information and the given service
 * build, turns such pairs into plain text, and tells whether the service build differs from this
 * program's own.
 */
#include "korvale-desktop/workbench/about/rows.h"

#include <fmt/format.h>

#include "build_info/build_info.h"

namespace korvale_desktop::workbench::about {

namespace {

// The processor architecture the program was built for.
constexpr std::string_view architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv)
  return "riscv64";
#else
  return "unknown";
#endif
}

}  // namespace

// Only a missing build reads "not connected"; an empty text stays empty. The order is relied on:
// the sheet numbers its rows by it and its tests read the system at index 4.
std::vector<Row> rows(const std::optional<std::string>& service_build) {
  return {
      {"Version", std::string(build_info::version())},
      {"Commit", fmt::format("{} ({})", build_info::commit(), build_info::commit_date())},
      {"Built", fmt::format("{} UTC", build_info::build_time())},
      {"Background service", service_build.value_or("not connected")},
      {"System", fmt::format("Linux {}", architecture())},
  };
}

std::string copy_text(const std::vector<Row>& rows) {
  std::string text = "Korvale\n";
  for (const auto& [label, value] : rows) text += fmt::format("{}: {}\n", label, value);
  return text;
}

// The presence test comes first, so an empty optional is never dereferenced.
bool service_differs(const std::optional<std::string>& service_build) {
  return service_build && *service_build != build_info::describe();
}

}  // namespace korvale_desktop::workbench::about
