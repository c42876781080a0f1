#include "app_core/registry/remote_address.h"

#include "app_core/names.h"
#include "bridge_wire/text.h"
#include "platform/errors/try.h"

namespace app_core::registry_ops {

namespace {

// Matched with its colon and in lower case only: "wsl" alone is an ordinary host, and "WSL:Ubuntu"
// is refused for its colon.
constexpr std::string_view kWsl = "wsl:";
constexpr std::string_view kSsh = "ssh://";

std::unexpected<RegistryOpError> bad() { return std::unexpected(RegistryOpError::BadRemote); }

// Steps by decoded character, so white space of several bytes is found as well. Invalid bytes are
// stepped over and do not count as space.
bool has_space(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const bridge_wire::text::Decoded d = bridge_wire::text::decode(text, at);
    if (d.code_point != bridge_wire::text::kInvalid && bridge_wire::text::is_space(d.code_point)) return true;
    at += d.length;
  }
  return false;
}

// A part of an address that ssh could take for an option or that could not
// be one word: empty, beginning with "-", or holding white space.
bool bad_part(std::string_view part) { return part.empty() || part.front() == '-' || has_space(part); }

struct Who {
  std::string host;
  std::optional<std::string> user;
  std::optional<uint16_t> port;
};

// For "me@box:2222" the user is me, the host box and the port 2222. The user ends at the first
// "@".
std::expected<Who, RegistryOpError> parse_who(std::string_view text) {
  Who who;
  std::string_view rest = text;
  if (const size_t at = text.find('@'); at != std::string_view::npos) {
    who.user = std::string(text.substr(0, at));
    rest = text.substr(at + 1);
  }
  const auto [host, port] = split_port(rest);
  if (host.find(':') != std::string_view::npos) {
    if (!host.starts_with(kWsl)) return bad();
    // The distribution needs its own check: "wsl:-x" as a whole begins with "w" and would pass the
    // test for a leading "-".
    const std::string_view distro = host.substr(kWsl.size());
    if (bad_part(distro) || distro.find_first_of("/:") != std::string_view::npos) return bad();
  }
  // An absent user is fine, but an empty one, as in "@box", is refused.
  if (bad_part(host) || (who.user && bad_part(*who.user)) || host.find('/') != std::string_view::npos) return bad();
  who.host = std::string(host);
  who.port = port;
  return who;
}

std::expected<RemoteSpec, RegistryOpError> parse_url(std::string_view rest) {
  const size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  std::string path;
  if (slash != std::string_view::npos) {
    const std::string_view tail = rest.substr(slash);
    // A URL path has to start with "/", so the home folder is written "/~": "host/~/app" gives
    // "~/app".
    path = tail.starts_with("/~") ? "~" + std::string(tail.substr(2)) : std::string(tail);
  }
  auto who = TRY(parse_who(authority));
  // parse_who accepts WSL machines, so the URL form has to turn them away here.
  if (who.host.starts_with(kWsl)) return bad();
  return RemoteSpec{std::move(who.host), std::move(path), std::move(who.user), who.port};
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where the machine ends and the path begins: before a drive path (C:/,
// C:\), else at the last ":" that a "/" or "~" follows.
std::optional<size_t> split_point(std::string_view text) {
  // The drive search must come first: in "box:C:/work" the search below would stop at the colon
  // after C and take "box:C" for the machine. Starting at 1 keeps the machine from being empty.
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] != ':') continue;
    if (i + 3 < text.size() && ascii_letter(text[i + 1]) && text[i + 2] == ':' &&
        (text[i + 3] == '/' || text[i + 3] == '\\')) {
      return i;
    }
  }
  // Taking the last such colon leaves a port with the machine: "me@box:2222:/srv/app" splits after
  // 2222.
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] == ':' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '~')) return i;
  }
  return std::nullopt;
}

}  // namespace

std::string RemoteSpec::address() const {
  std::string out = user ? *user + "@" + host : host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::pair<std::string_view, std::optional<uint16_t>> split_port(std::string_view address) {
  const auto whole = std::pair<std::string_view, std::optional<uint16_t>>{address, std::nullopt};
  if (address.starts_with(kWsl)) return whole;
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return whole;
  const std::string_view host = address.substr(0, colon);
  // A second colon makes the port ambiguous, so "a:b:22" stays whole.
  if (host.find(':') != std::string_view::npos) return whole;
  std::string_view digits = address.substr(colon + 1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return whole;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return whole;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so value never exceeds 655359 and a long run of digits cannot
    // overflow. Leading zeros do no harm: "0022" is 22.
    if (value > 65535) return whole;
  }
  if (value == 0) return whole;
  return {host, static_cast<uint16_t>(value)};
}

std::expected<RemoteSpec, RegistryOpError> parse_remote(std::string_view text) {
  text = names::trim(text);
  if (text.starts_with(kSsh)) {
    auto details = parse_url(text.substr(kSsh.size()));
    if (details && details->path.empty()) return bad();
    return details;
  }
  const std::optional<size_t> at = split_point(text);
  if (!at) return bad();
  auto who = TRY(parse_who(text.substr(0, *at)));
  return RemoteSpec{std::move(who.host), std::string(text.substr(*at + 1)), std::move(who.user), who.port};
}

std::expected<RemoteSpec, RegistryOpError> parse_remote_host(std::string_view text) {
  text = names::trim(text);
  if (!text.starts_with(kSsh)) {
    auto who = TRY(parse_who(text));
    return RemoteSpec{std::move(who.host), "", std::move(who.user), who.port};
  }
  std::string_view rest = text.substr(kSsh.size());
  while (rest.ends_with('/')) rest.remove_suffix(1);
  auto details = parse_url(rest);
  if (details && !details->path.empty()) return bad();
  return details;
}

}  // namespace app_core::registry_ops
