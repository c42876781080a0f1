/*
 * Turns the text a GoogleTest program prints into values, and test names back into filter strings.
 * One line of output yields at most one event, while a listing is read top to bottom with the last
 * suite line carried over to the indented lines below it. Nothing is kept between calls, so
 * putting events in sequence is left to the caller.
 */
#include "gtest_output.h"

#include <array>

namespace run_whole {
namespace {

struct Marker {
  std::string_view text;
  Mark mark;
};

constexpr std::array<Marker, 4> kMarkers = {{
    {"[ RUN      ] ", Mark::Run},
    {"[       OK ] ", Mark::Passed},
    {"[  FAILED  ] ", Mark::Failed},
    {"[  SKIPPED ] ", Mark::Skipped},
}};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::optional<Event> event_in(std::string_view line) {
  for (const Marker& marker : kMarkers) {
    const size_t at = line.find(marker.text);
    if (at == std::string_view::npos) continue;
    std::string_view rest = line.substr(at + marker.text.size());
    // The name ends at a space, tab, carriage return or comma, so "In/Cases.Each/3, where
    // GetParam() = 4 (2 ms)" gives "In/Cases.Each/3".
    size_t end = 0;
    while (end < rest.size() && !is_space(rest[end]) && rest[end] != ',') ++end;
    const std::string_view name = rest.substr(0, end);
    // "[  FAILED  ] 2 tests, listed below:" names no test.
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    return Event{marker.mark, std::string(name)};
  }
  return std::nullopt;
}

std::vector<std::string> listed_tests(std::string_view listing) {
  std::vector<std::string> tests;
  std::string suite;
  while (!listing.empty()) {
    const size_t newline = listing.find('\n');
    std::string_view line = listing.substr(0, newline);
    // npos is tested before 1 is added: npos + 1 wraps to 0, and a last line without a newline
    // would be read again forever.
    listing = newline == std::string_view::npos ? std::string_view{} : listing.substr(newline + 1);
    // A value parameter or type parameter follows "  # ".
    if (const size_t note = line.find("  #"); note != std::string_view::npos) line = line.substr(0, note);
    while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.starts_with("  ")) {
      // `suite` keeps its final dot, so "Suite." and "  First" join to "Suite.First".
      if (!suite.empty()) tests.push_back(suite + std::string(line.substr(2)));
    } else if (line.ends_with('.')) {
      suite = std::string(line);
    } else {
      suite.clear();  // a line of the program's own, not the listing
    }
  }
  return tests;
}

bool disabled(std::string_view test) {
  const size_t dot = test.find('.');
  const std::string_view suite = test.substr(0, dot);
  const std::string_view name = dot == std::string_view::npos ? std::string_view{} : test.substr(dot + 1);
  // An instantiation prefix ends at the last slash: "In/DISABLED_Cases" is tested as
  // "DISABLED_Cases".
  const size_t slash = suite.rfind('/');
  const std::string_view bare_suite = slash == std::string_view::npos ? suite : suite.substr(slash + 1);
  return bare_suite.starts_with("DISABLED_") || name.starts_with("DISABLED_");
}

std::vector<std::string> filters_for(const std::vector<std::string>& tests, size_t limit) {
  std::vector<std::string> filters;
  std::string current;
  for (const std::string& test : tests) {
    // The 1 counts the colon. With a limit of 100, eight names of 11 bytes take 95; a ninth would
    // make 107, so it opens the next filter.
    if (!current.empty() && current.size() + 1 + test.size() > limit) {
      filters.push_back(std::move(current));
      current.clear();
    }
    if (!current.empty()) current += ':';
    current += test;
  }
  if (!current.empty()) filters.push_back(std::move(current));
  return filters;
}

}  // namespace run_whole
