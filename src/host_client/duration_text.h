#pragma once

#include <chrono>
#include <string>

// How the host client's messages write a duration.
namespace host_client {

// Compact form: whole seconds as "25s", a fraction in decimal without
// trailing zeros ("1.5s"), under one second in milliseconds ("500ms").
std::string compact_duration(std::chrono::nanoseconds duration);

// Rounded down to a whole unit: "{} s" from one second on, else "{} ms".
std::string whole_duration(std::chrono::nanoseconds duration);

}  // namespace host_client
