// The checks a manifest must pass before any launch reads it, in the order
// their messages are promised.
#include <fmt/format.h>

#include <algorithm>

#include "agents/manifest/manifest.h"
#include "platform/text/quoted.h"

namespace agents::manifest {
namespace {

using Strings = std::vector<std::string>;

// An empty list gives false, so an argument list the manifest leaves out passes; only an empty
// string inside a given list is refused.
bool any_empty(const Strings& list) {
  return std::any_of(list.begin(), list.end(), [](const std::string& s) { return s.empty(); });
}

// Searches inside each item, so a placeholder may be part of a longer argument:
// "--to={bridge_socket}" counts as using {bridge_socket}. An empty list contains nothing.
bool any_contains(const Strings& list, std::string_view needle) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& s) { return s.find(needle) != std::string::npos; });
}

// The range runs from space to "~", which refuses tabs, newlines and the bytes of non-ASCII
// characters. Those bytes fail whether char is signed (below 0x20) or unsigned (above 0x7e). Empty
// text fails too.
bool printable_line(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// The length counts as much as the alphabet: "my-agent" has only allowed characters but 8 of the
// 16 required, so it fails.
bool profile_name(std::string_view name) {
  return name.size() >= 16 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
         });
}

// Accepts "NAME" or "NAME=folder". The split is at the first "=", so a later one belongs to the
// folder part, and "=x" fails because its name is empty.
bool config_dir_entry(std::string_view entry) {
  const size_t eq = entry.find('=');
  if (eq == std::string_view::npos) return env_name(entry);
  const std::string_view sub = entry.substr(eq + 1);
  if (!env_name(entry.substr(0, eq))) return false;
  if (sub.empty()) return true;  // "NAME=" is the bare name
  // The folder part must be a single path component: "TOOL_HOME=.tool" passes, while
  // "TOOL_HOME=a/b" and "TOOL_HOME=.." do not.
  return sub.find('/') == std::string_view::npos && sub.find('\\') == std::string_view::npos && sub != "." &&
         sub != "..";
}

// The macOS bridge arguments reach the terminal's socket.
std::optional<std::string> check_bridge(const Strings& args) {
  if (any_empty(args)) return "bridge sandbox arguments cannot be empty";
  // No arguments at all is valid and means there is nothing to check. Once there are some, both
  // placeholders must appear, in the same item or in different ones.
  if (!args.empty() && (!any_contains(args, "{bridge_socket}") || !any_contains(args, "{profile}"))) {
    return "bridge sandbox arguments must use {bridge_socket} and {profile}";
  }
  return std::nullopt;
}

// On Linux the agent's sandbox reaches the bridge over loopback TCP; a socket
// path there would open a hole the profile was not written for.
std::optional<std::string> check_bridge_linux(const Strings& args) {
  if (any_empty(args)) return "bridge sandbox arguments cannot be empty";
  // The last two tests look for forbidden text, so one item that mentions a socket refuses a list
  // that is otherwise complete.
  if (!args.empty() && (!any_contains(args, "{bridge_ip}") || !any_contains(args, "{profile}") ||
                        any_contains(args, "{bridge_socket}") || any_contains(args, "unix_sockets"))) {
    return "Linux bridge sandbox arguments must use {bridge_ip} and {profile}, and no socket";
  }
  return std::nullopt;
}

// Returns at the first failure, so the order of the checks decides which message a manifest with
// several problems gets. Moving a check changes that message.
std::optional<std::string> first_problem(std::string_view name, const Manifest& m) {
  if (m.id != name) return fmt::format("id {} does not match {}", m.id, name);
  if (m.program.empty() || m.program.find('/') != std::string::npos || m.program.find('\\') != std::string::npos) {
    return "program must be a bare command name";
  }
  const SessionArgs& s = m.session;
  // These tests look at the items, not at the lists: a list with no items passes here.
  if (any_empty(s.pick) || any_empty(s.resume) || any_empty(s.first) || any_empty(s.continue_)) {
    return "session arguments cannot be empty";
  }
  // Without {id} the arguments would be the same for every session. A manifest with no resume
  // arguments is exempt.
  if (!s.resume.empty() && !any_contains(s.resume, "{id}")) return "session.resume must use {id}";
  if (m.model_flag.empty() || m.skip_flag.empty()) return "model and skip flags cannot be empty";
  if (any_empty(m.read_only)) return "read-only arguments cannot be empty";
  if (any_empty(m.own_tool_allowed)) return "the own tool's arguments cannot be empty";
  // Compares two booleans, so both mismatches fail: a placeholder with no policy to fill it, and a
  // policy that no argument uses.
  if (any_contains(m.own_tool_allowed, "{own_tool_policy}") != m.own_tool_policy.has_value()) {
    return "own_tool_allowed uses {own_tool_policy} exactly when own_tool_policy is given";
  }
  if (auto problem = check_bridge(m.bridge_sandbox)) return problem;
  if (auto problem = check_bridge(m.read_only_bridge_sandbox)) return problem;
  if (auto problem = check_bridge_linux(m.bridge_sandbox_linux)) return problem;
  if (auto problem = check_bridge_linux(m.read_only_bridge_sandbox_linux)) return problem;
  if (!m.bridge_sandbox_linux.empty() && (!m.bridge_sandbox_linux_from || !m.bridge_sandbox_linux_until)) {
    return "bridge_sandbox_linux needs bridge_sandbox_linux_from and bridge_sandbox_linux_until";
  }
  if (!m.bridge_sandbox.empty() && (!m.bridge_sandbox_from || !m.bridge_sandbox_until)) {
    return "bridge_sandbox needs bridge_sandbox_from and bridge_sandbox_until";
  }
  // The profile name is tested only when one of these two lists is given; with both empty, even an
  // empty name passes.
  if ((!m.bridge_sandbox.empty() || !m.bridge_sandbox_linux.empty()) && !profile_name(m.bridge_profile)) {
    return "bridge_profile must be a long name of lowercase letters, digits and dashes";
  }
  if ((!m.read_only_bridge_sandbox.empty() || !m.read_only_bridge_sandbox_linux.empty()) &&
      m.sandbox_choices.empty()) {
    return "read_only_bridge_sandbox needs sandbox_choices, so no user argument outranks it";
  }
  for (const std::string& entry : m.account.config_dir) {
    if (!config_dir_entry(entry)) {
      return fmt::format("account.config_dir entry {} is invalid", text::debug_quoted(entry));
    }
  }
  // Collected in a fixed order, api_key, base_url, token and then the names to clear, so the first
  // bad name in that order is the one reported.
  Strings variables;
  // The loop goes over pointers to the optionals, so *var asks whether a name is given and **var
  // is the name itself.
  for (const auto* var : {&m.account.api_key, &m.account.base_url, &m.account.token}) {
    if (*var) variables.push_back(**var);
  }
  variables.insert(variables.end(), m.account.clear.begin(), m.account.clear.end());
  for (const std::string& var : variables) {
    if (!env_name(var)) return fmt::format("account variable {} is not a variable name", text::debug_quoted(var));
  }
  for (const auto* command : {&m.install.windows, &m.install.unix}) {
    // A command that is absent passes, but one given as an empty string fails, because
    // printable_line refuses empty text.
    if (*command && !printable_line(**command)) return "an install command must be one line of printable ASCII";
  }
  if (m.install.docs && (!m.install.docs->starts_with("https://") || !printable_line(*m.install.docs))) {
    return "install.docs must be an https URL, one line of printable ASCII";
  }
  // Either credential variable is enough. This runs after the name checks, so a malformed base_url
  // name is reported before a missing credential.
  if (m.account.base_url && !m.account.token && !m.account.api_key) {
    return "account.base_url needs a token or api_key variable";
  }
  return std::nullopt;
}

}  // namespace

// Stricter than what a shell accepts: lowercase letters are refused, so "API_KEY2" passes while
// "2KEY" and "Path" fail. The empty test has to come first, since front() on an empty view is
// undefined.
bool env_name(std::string_view text) {
  if (text.empty() || (text.front() >= '0' && text.front() <= '9')) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

// The error carries the name the caller asked for, not manifest.id, so an id mismatch is still
// filed under the expected name.
std::expected<void, ManifestError> validate(std::string_view name, const Manifest& manifest) {
  if (auto problem = first_problem(name, manifest)) {
    return std::unexpected(ManifestError{std::string(name), std::move(*problem)});
  }
  return {};
}

}  // namespace agents::manifest
