#include "agents/launch/bridge_sandbox.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdint>
#include <variant>

#include "agents/codex_config/layers.h"
#include "agents/instructions/toml_quote.h"
#include "agents/probe/version.h"
#include "platform/text/utf8.h"

namespace agents::launch {

namespace fs = std::filesystem;

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An absolute path whose every byte survives TOML quoting unchanged (an
// invalid byte would be replaced, and the profile would name another file).
bool absolute_text(std::string_view path) { return path.starts_with('/') && text::is_valid_utf8(path); }

std::string_view last_part(std::string_view path) { return path.substr(path.rfind('/') + 1); }

bool bridge_socket_name(std::string_view name) {
  constexpr std::string_view kStart = "w-", kEnd = ".sock";
  if (name.size() <= kStart.size() + kEnd.size() || !name.starts_with(kStart) || !name.ends_with(kEnd)) return false;
  const std::string_view digits = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  for (char c : digits) {
    if (!is_hex(c)) return false;
  }
  return true;
}

bool bridge_address(std::string_view ip) {
  const std::string text(ip);
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  const std::uint32_t host = ntohl(address.s_addr);
  return (host >> 24) == 127 && host != 0x7F000001;
}

enum class Reading {
  Unreadable,
  Number
};
struct Number {
  Reading reading = Reading::Unreadable;
  std::uint64_t value = 0;
};

Number number_of(const ProcValue& value) {
  std::string_view text = text::trim(value.text);
  if (text.starts_with('+')) text.remove_prefix(1);
  Number out;
  if (text.empty()) return out;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, out.value);
  if (error == std::errc() && at == end) out.reading = Reading::Number;
  return out;
}

bool is_text(const ProcValue& value) { return value.state == ProcValue::State::Text; }
bool is_missing(const ProcValue& value) { return value.state == ProcValue::State::Missing; }

bool number_is(const ProcValue& value, std::uint64_t want) {
  const Number n = number_of(value);
  return n.reading == Reading::Number && n.value == want;
}

// Each placeholder of the template replaced once, in one pass: an inserted
// value that itself reads like a placeholder stays as it is.
std::string fill(std::string_view element, std::span<const std::pair<std::string_view, std::string>> values) {
  std::string out;
  size_t at = 0;
  while (at < element.size()) {
    bool replaced = false;
    for (const auto& [name, value] : values) {
      if (element.substr(at).starts_with(name)) {
        out += value;
        at += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += element[at++];
  }
  return out;
}

}  // namespace

bool BridgeSandbox::is_well_formed() const {
  if (!absolute_text(token) || last_part(token) != "korvaled.token") return false;
  if (ip) return bridge_address(*ip);
  return absolute_text(socket) && bridge_socket_name(last_part(socket));
}

bool bridge_sandbox_applies(const manifest::Manifest& manifest, const BridgeSandboxFacts& facts) {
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
  if (!version::at_least(version, **from) || version::at_least(version, **until)) return false;
  if (version::is_prerelease(version)) return false;
  return !codex_config_widens_profile(facts.user_config, manifest.bridge_profile);
}

bool user_namespaces_usable(const ProcValue& max, const ProcValue& clone, const ProcValue& restrict) {
  if (!is_text(max)) return false;
  const Number limit = number_of(max);
  if (limit.reading != Reading::Number || limit.value == 0) return false;
  if (!is_missing(clone) && !(is_text(clone) && number_is(clone, 1))) return false;
  return is_missing(restrict) || (is_text(restrict) && number_is(restrict, 0));
}

std::vector<fs::path> codex_bundled_bwrap_paths(const fs::path& program) {
  if (!program.has_filename()) return {};
  const fs::path folder = program.parent_path();
  std::vector<fs::path> out{folder / "codex-resources" / "bwrap"};
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) out.push_back(parent / "codex-resources" / "bwrap");
  out.push_back(folder / "bwrap");
  return out;
}

std::vector<std::string> bridge_sandbox_args_for(const manifest::Manifest& manifest, const BridgeSandbox& bridge,
                                                 bool read_only) {
  const std::vector<std::string>& list =
      bridge.ip ? (read_only ? manifest.read_only_bridge_sandbox_linux : manifest.bridge_sandbox_linux)
                : (read_only ? manifest.read_only_bridge_sandbox : manifest.bridge_sandbox);
  const std::pair<std::string_view, std::string> values[] = {
      {"{profile}", manifest.bridge_profile},
      {"{bridge_socket}", instructions::toml_quote(bridge.socket)},
      {"{bridge_token}", instructions::toml_quote(bridge.token)},
      {"{bridge_ip}", instructions::toml_quote(bridge.ip.value_or(""))},
  };
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const std::string& element : list) out.push_back(fill(element, values));
  return out;
}

}  // namespace agents::launch
