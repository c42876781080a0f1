#pragma once

#include <string>
#include <string_view>

// Build data of a program, fixed when it is built.
namespace build_info {

// The version text, dotted numbers ("0.1.30").
std::string_view version();
// Short commit id: ten lower-case hexadecimal digits ("unknown" outside git).
std::string_view commit();
// Commit date, YYYY-MM-DD; empty when the build carries none.
std::string_view commit_date();
// When the tree was configured, "YYYY-MM-DD HH:MM" in UTC.
std::string_view build_time();
bool is_debug();

// "{version} ({commit}[, {date}][, debug])": one line that two programs of the
// same build produce byte for byte, so a desktop can compare itself with a
// host service.
std::string describe(std::string_view version, std::string_view commit, std::string_view date, bool debug);

// describe() of this very build.
std::string describe();

}  // namespace build_info
