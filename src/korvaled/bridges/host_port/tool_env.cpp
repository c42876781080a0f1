/*
 * Finds the command-line tool next to the running service and builds the environment entries that
 * lead terminal programs to it. The installed_cli functions derive the tool's path from the
 * service's file name, and cli_env and browser_env turn such a path into name and value pairs. The
 * results are additions to the requested environment, which is read but not changed.
 */
#include "korvaled/bridges/host_port/tool_env.h"

#include <system_error>

#include "store/path_text.h"

namespace korvaled::bridges {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kServerPrefix = "korvale-server";

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters alone, so the result does not depend on the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> installed_cli(const fs::path& service) {
  if (!service.has_filename()) return std::nullopt;
  const std::string name = store::display(service.filename());
  // "korvale-server-0.1.30" leaves "-0.1.30" and so leads to "korvale-0.1.30"; "korvaled" lacks
  // the prefix, leaves nothing and leads to "korvale".
  const std::string suffix = name.starts_with(kServerPrefix) ? name.substr(kServerPrefix.size()) : "";
  fs::path candidate = service;
  candidate.replace_filename("korvale" + suffix);
  // With an error code, a missing or unreadable path yields no tool instead of an exception.
  std::error_code ec;
  if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
  return candidate;
}

std::optional<fs::path> installed_cli() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return installed_cli(self);
}

std::optional<std::string> path_entry(const fs::path& tool) {
  // A bare file name such as "korvale" has no folder to offer.
  if (!tool.has_parent_path()) return std::nullopt;
  std::string folder = store::display(tool.parent_path());
  if (folder.find(':') != std::string::npos) return std::nullopt;
  return folder;
}

Pairs cli_env(const fs::path& tool, const Pairs& requested, const std::optional<std::string>& search_path) {
  const std::string tool_text = store::display(tool);
  Pairs out = {{"KORVALE_CLI", tool_text}, {"KORVALE_BRIDGE_CLI", tool_text}};
  const auto folder = path_entry(tool);
  // The two tool variables are still returned, so programs can call the tool by its full path.
  if (!folder) return out;
  std::optional<std::string> old;
  for (const auto& [name, value] : requested) {
    // There is no break, so a later entry overrides an earlier one: PATH=/a then Path=/b gives /b.
    // A requested empty value also counts, and search_path is then not consulted.
    if (same_name_ignoring_case(name, "PATH")) old = value;
  }
  if (!old) old = search_path;
  out.emplace_back("PATH", *folder + ":" + old.value_or(""));
  return out;
}

Pairs browser_env(const fs::path& tool, const Pairs& requested, bool browser_chosen) {
  // Names alone are compared, so a BROWSER requested with an empty value also suppresses ours.
  for (const auto& [name, value] : requested) {
    if (same_name_ignoring_case(name, "BROWSER")) return {};
  }
  if (browser_chosen) return {};
  return {{"BROWSER", store::display(tool)}};
}

}  // namespace korvaled::bridges
