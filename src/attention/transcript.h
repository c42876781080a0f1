#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "attention/tracker.h"

// Lines of an attention record: a JSON-lines transcript of what a terminal's
// tracker was fed, for replaying and debugging the rules. Each function gives
// one compact JSON object, members in a fixed order, without the line feed:
//
//   {"tracker":"agent_hooks"}                  first line of a file
//   {"t":1234,"o":"output","bytes":512}        an observation
//   {"t":1234,"tracker":"agent"}               the kind changed
//   {"t":1234,"o":"view","text":"..."}         the settled screen
//
// Texts are written whole (a hook payload as a string holding the JSON that
// was posted), so a reader gets back exactly what the tracker saw.
namespace attention::transcript {

// "agent", "agent_hooks", "shell".
std::string_view kind_name(Kind kind);

std::string kind_line(Kind kind);
std::string kind_change_line(std::uint64_t now_ms, Kind kind);
// Nothing for a tick: a record never shows the clock.
std::optional<std::string> observation_line(std::uint64_t now_ms, const Observation& observation);
std::string view_line(std::uint64_t now_ms, std::string_view screen_text);

}  // namespace attention::transcript
