#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// Running a program briefly to see what it prints, as the launch does with
// a bwrap it found ("--help", 2 s) before trusting it to build Codex's
// sandbox.
namespace korvale_desktop::crew::codex_linux {

// Each captured stream keeps at most this much; the rest is read and
// dropped, so a program that prints without end costs no more memory.
inline constexpr size_t kPrintedCap = 1 << 20;

// What the program printed on standard output, then on standard error, when
// it ended within `limit` (invalid UTF-8 as U+FFFD). Standard input is the
// null device. The empty text when it cannot be started, is still running
// at the limit (it is then killed; what it printed is not used) or leaves
// its output open past the limit. Never fails otherwise.
std::string printed_within(const std::filesystem::path& program, const std::vector<std::string>& args,
                           std::chrono::milliseconds limit);

}  // namespace korvale_desktop::crew::codex_linux
