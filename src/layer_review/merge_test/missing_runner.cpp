#include "layer_review/merge_test/missing_runner.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/text/fields.h"
#include "platform/text/utf8.h"

namespace layer_review::merge_test {

namespace {

// "python", "python3", "python3.11", "/usr/bin/python3" and the like.
bool is_python(std::string_view word) {
  const size_t slash = word.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? word : word.substr(slash + 1);
  if (!name.starts_with("python")) return false;
  return std::ranges::all_of(name.substr(6), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

std::optional<std::string> python_module(std::string_view command) {
  // Quotes are not undone: a module name never needs them.
  const std::vector<std::string_view> list = text::blank_separated(command);
  for (size_t i = 0; i + 2 < list.size(); ++i) {
    if (is_python(list[i]) && list[i + 1] == "-m") return std::string(list[i + 2]);
  }
  return std::nullopt;
}

std::optional<std::string> missing_runner(std::string_view command, const std::vector<std::string>& tail) {
  const auto module = python_module(command);
  if (!module) return std::nullopt;
  // "python3: No module named pytest" from -m itself, "No module named
  // 'pytest'" from an import error it reports.
  const std::string plain = fmt::format("No module named {}", *module);
  const std::string quoted = fmt::format("No module named '{}'", *module);
  const bool missing = std::ranges::any_of(tail, [&](const std::string& line) {
    const std::string_view trimmed = text::trim(line);
    return trimmed.ends_with(plain) || trimmed.ends_with(quoted);
  });
  if (!missing) return std::nullopt;
  return fmt::format("`{}` can't run: {} is not installed; install it, or set the commands in .korvale/layers.toml",
                     command, *module);
}

}  // namespace layer_review::merge_test
