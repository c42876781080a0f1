// The decisions of bridge_sandbox.h that the desktop's bridge plan asks
// about this computer.
#include "agents/launch/bridge_sandbox.h"

#include <charconv>
#include <cstdint>

#include "agents/codex_config/layers.h"
#include "agents/probe/version.h"

namespace agents::launch {

namespace fs = std::filesystem;

namespace {

// Spelled out because std::isspace depends on the locale and is undefined for negative char
// values.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A trimmed unsigned decimal, an optional "+" before it; none for anything else.
std::optional<uint64_t> number_of(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // from_chars accepts no plus sign, so one is removed here; "+-1" and "++1" still fail.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing text such as "12abc", and a number too large for 64 bits
  // arrives as an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint64_t> number_in(const ProcValue& value) {
  if (value.state != ProcValue::State::Text) return std::nullopt;
  return number_of(value.text);
}

}  // namespace

bool bridge_sandbox_applies(const manifest::Manifest& manifest, const BridgeSandboxFacts& facts) {
  // Set together for the chosen system; the other paths return before they are used.
  const std::optional<std::string>* from = nullptr;
  const std::optional<std::string>* until = nullptr;
  const std::vector<std::string>* list = nullptr;
  if (facts.os == "macos") {
    from = &manifest.bridge_sandbox_from;
    until = &manifest.bridge_sandbox_until;
    list = &manifest.bridge_sandbox;
  } else if (facts.os == "linux") {
    if (!facts.bwrap_found || !facts.userns_usable) return false;
    from = &manifest.bridge_sandbox_linux_from;
    until = &manifest.bridge_sandbox_linux_until;
    list = &manifest.bridge_sandbox_linux;
  } else {
    return false;
  }
  if (!*from || !*until || !facts.version || list->empty()) return false;
  if (facts.remote || facts.in_container) return false;
  if (!std::holds_alternative<CodexManaged::Unmanaged>(facts.managed.value)) return false;
  const std::string& version = *facts.version;
  // The range is half open: from 1.2.0 until 1.4.0 takes in 1.2.0 but not 1.4.0. A prerelease is
  // refused even inside it.
  if (!version::at_least(version, **from) || version::at_least(version, **until) || version::is_prerelease(version)) {
    return false;
  }
  return !codex_config_widens_profile(facts.user_config, manifest.bridge_profile);
}

bool user_namespaces_usable(const ProcValue& max, const ProcValue& clone, const ProcValue& restrict) {
  const auto most = number_in(max);
  if (!most || *most == 0) return false;
  // A missing file passes, but one that is unreadable or not a number gives nullopt, which is
  // unequal to 1 and fails. The next line treats 0 the same way, while max has to be there and
  // above zero.
  if (clone.state != ProcValue::State::Missing && number_in(clone) != 1) return false;
  if (restrict.state != ProcValue::State::Missing && number_in(restrict) != 0) return false;
  return true;
}

// Lists candidates in order without checking that they exist. "/opt/x/bin/codex" gives
// "/opt/x/bin/codex-resources/bwrap", "/opt/x/codex-resources/bwrap" and "/opt/x/bin/bwrap".
std::vector<fs::path> codex_bundled_bwrap_paths(const fs::path& program) {
  if (!program.has_filename()) return {};
  const fs::path folder = program.parent_path();
  std::vector<fs::path> candidates{folder / "codex-resources" / "bwrap"};
  // For a bare "codex" or "/codex" there is no folder above to try, so this candidate is left out.
  if (folder.has_relative_path()) candidates.push_back(folder.parent_path() / "codex-resources" / "bwrap");
  candidates.push_back(folder / "bwrap");
  return candidates;
}

}  // namespace agents::launch
