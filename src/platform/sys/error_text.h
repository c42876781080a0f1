#pragma once

#include <string>

// The system's text for an errno value: the one place that asks for it.
//
//   sys::error_text(ENOENT)   // "No such file or directory"
namespace sys {

// Safe from any thread (strerror itself is not).
std::string error_text(int code);

}  // namespace sys
