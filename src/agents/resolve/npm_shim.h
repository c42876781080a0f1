#pragma once

#include <filesystem>
#include <optional>

// npm's Windows command shims: a ".cmd" file that runs node on a JavaScript
// file of its package. Reading one never runs it.
namespace agents::resolve {

// The script a usable shim runs, or nothing for any other file (too long,
// not UTF-8, a line that is neither a known one nor a run line, a script
// path that leaves its package, no such script).
std::optional<std::filesystem::path> npm_shim_script(const std::filesystem::path& shim);

}  // namespace agents::resolve
