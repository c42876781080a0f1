#pragma once

#include <filesystem>
#include <optional>

// The desktop's performance trace, as far as the terminal hubs need it:
// whether it is on. The program hands over the file that
// KORVALE_PERF_TRACE names (read once at start-up); the trace is on when
// that file could be opened for appending, decided once on first use.
//
//   perf::configure(config.perf_trace);   // start-up, before any hub runs
//   if (perf::on()) note_the_keystroke_time();
namespace korvale_desktop::perf {

// Takes effect only before the first call of on().
void configure(std::optional<std::filesystem::path> file);

bool on();

}  // namespace korvale_desktop::perf
