#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The line of a program's error output that says why it failed, to be
// shown in the program's own words:
//
//   if (auto why = sys::telling_line(out.stderr_data)) message += ": " + *why;
//
// Chromium's log lines ("[pid:tid:when:ERROR:file.cc(103)] Running as root
// without --no-sandbox is not supported. …") say it in their last FATAL
// line, else their last ERROR line, given without the bracketed head;
// anything else in its last line that is not blank. Control characters
// become blanks, bytes that are not UTF-8 are replaced, and a long line is
// cut to `most` bytes, then "…".
namespace sys {

inline constexpr std::size_t kTellingLineBytes = 300;

std::optional<std::string> telling_line(std::string_view output, std::size_t most = kTellingLineBytes);

}  // namespace sys
