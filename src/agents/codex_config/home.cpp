/*
 * Chooses a Codex home by precedence and records how far the choice can be relied on, then gives
 * out its path as text only for the kinds whose files may be read. codex_home_for_terminal only
 * builds paths; the disk is first looked at in checkable.
 */
#include "agents/codex_config/home.h"

#include <system_error>

#include "platform/text/utf8.h"

namespace agents::launch {

namespace {

std::optional<std::string> as_text(const std::filesystem::path& path) {
  if (!text::is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

}  // namespace

std::optional<std::string> CodexHome::checkable() const {
  if (const auto* e = std::get_if<Explicit>(&value)) {
    std::error_code ec;
    // With `ec`, a failed lookup yields false instead of an exception.
    if (!std::filesystem::is_directory(e->path, ec)) return std::nullopt;
    return as_text(e->path);
  }
  if (const auto* d = std::get_if<Default>(&value)) return as_text(d->path);
  return std::nullopt;
}

CodexHome codex_home_for_terminal(const std::optional<std::string>& launch_value, const LoginCodexHome& login,
                                  const std::optional<std::string>& own_value,
                                  const std::optional<std::string>& home) {
  std::optional<std::string> candidate;
  bool vouched = true;
  // A value set to "" still wins here and ends the search; further down it leads to the default
  // folder.
  if (launch_value) {
    candidate = launch_value;
  } else if (const auto* set = std::get_if<LoginCodexHome::Set>(&login.value)) {
    candidate = set->value;
  } else {
    candidate = own_value;
    // An unreadable login environment might set another CODEX_HOME, so neither this process's
    // value nor the default is vouched for then.
    vouched = !std::holds_alternative<LoginCodexHome::Unavailable>(login.value);
  }
  std::optional<std::filesystem::path> default_path;
  if (home) default_path = std::filesystem::path(*home) / ".codex";

  if (candidate && !candidate->empty()) {
    if (vouched && candidate->starts_with('/')) return {CodexHome::Explicit{*candidate}};
    return {CodexHome::Unverified{std::filesystem::path(*candidate)}};
  }
  if (vouched && default_path) return {CodexHome::Default{*default_path}};
  return {CodexHome::Unverified{default_path}};
}

}  // namespace agents::launch
