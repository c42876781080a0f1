/*
 * Adds machines to a canvas document, removes them, and moves nodes between them and this
 * computer. A node and its machine are joined only by the text of the key, so keys must stay
 * unique within a document. attach gets such a key from key_for, passes the new binding through
 * check_binding and validates a copy of the document before replacing the original. set_node_host
 * checks the stored binding again before a node gets its key, while detach also accepts a key that
 * no binding holds any more.
 */
#include "app_core/registry/hosts.h"

#include <algorithm>

#include <fmt/format.h>

#include "app_core/names.h"
#include "bridge_wire/text.h"
#include "model/validate.h"
#include "platform/errors/try.h"

namespace app_core::hosts {

namespace {

constexpr size_t kKeyBase = 29;  // bytes, leaving room for "-NNN"
constexpr std::string_view kWsl = "wsl:";

// The blank test comes first, so front() is not reached for empty text. A word that begins with
// "-" would read as an option on an ssh command line.
bool bad_ssh_part(std::string_view text) { return names::trim(text).empty() || text.front() == '-'; }

// For messages only: the binding keeps the host text with its "wsl:".
std::string machine_name(std::string_view host) {
  return std::string(host.starts_with(kWsl) ? host.substr(kWsl.size()) : host);
}

// The host ignores ASCII case, the user does not. An unset port equals only another unset port, so
// "box" without a port and "box" with port 22 count as two machines. The project folder plays no
// part.
bool same_machine(const model::HostBinding& binding, const registry_ops::RemoteSpec& details) {
  return names::same_ignoring_ascii_case(binding.ssh.host_alias, details.host) && binding.ssh.user == details.user &&
         binding.ssh.port == details.port;
}

// The result is a view into `text`, so the caller's string must outlive it.
std::string_view trim_dashes(std::string_view text, bool leading) {
  const auto dash = [](char c) { return c == '-' || c == '_'; };
  while (leading && !text.empty() && dash(text.front())) text.remove_prefix(1);
  while (!text.empty() && dash(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool is_absolute_folder(std::string_view path) {
  if (path.starts_with('/')) return true;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // The size test comes first and keeps the three index reads in range. "C:" and "C:work" fail, as
  // neither has a separator after the colon.
  return path.size() >= 3 && letter(path[0]) && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

std::expected<void, std::string> check_binding(const model::HostBinding& binding) {
  // The key is checked before the rest because the later messages start with it; the first failure
  // is the one reported.
  if (!model::validate::is_valid_host_key(binding.key)) {
    return std::unexpected(fmt::format("\"{}\" is not a valid machine name", binding.key));
  }
  const model::SshConnectionReference& ssh = binding.ssh;
  // An unset user or port passes; a user that is set must be usable and a port that is set must
  // not be 0.
  if (bad_ssh_part(ssh.host_alias) || (ssh.user && bad_ssh_part(*ssh.user)) || (ssh.port && *ssh.port == 0)) {
    return std::unexpected(fmt::format("{}: not an SSH host", binding.key));
  }
  if (!is_absolute_folder(binding.project_root)) {
    return std::unexpected(fmt::format("{}: the project folder must be an absolute path", binding.key));
  }
  return {};
}

std::string key_for(std::string_view host, std::span<const std::string> in_use) {
  std::string prefix;
  std::string_view rest = host;
  // The prefix is kept out of the slug and joined on after the trim, so "wsl:Ubuntu-22.04" gives
  // "wsl-ubuntu-22-04". With nothing left of the name, as in "wsl:...", the remaining "wsl-" loses
  // its dash in the second trim and the key is "wsl".
  if (host.starts_with(kWsl)) {
    prefix = "wsl-";
    rest = host.substr(kWsl.size());
  }
  // Character by character: a letter outside ASCII becomes one "-".
  std::string slug;
  for (size_t at = 0; at < rest.size();) {
    const bridge_wire::text::Decoded d = bridge_wire::text::decode(rest, at);
    const char c = rest[at];
    // Moving on by the decoded length skips the remaining bytes of a longer character, so the loop
    // counts on a length of at least 1.
    at += d.length;
    if (d.length > 1 || d.code_point == bridge_wire::text::kInvalid) {
      slug.push_back('-');
    } else if (c >= 'A' && c <= 'Z') {
      slug.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      slug.push_back(c);
    } else {
      slug.push_back('-');
    }
  }
  std::string base = prefix + std::string(trim_dashes(slug, true));
  // The text is ASCII by now if the slug rules held, so a cut at a byte count splits no character.
  // It can end on a dash, hence the second trim: 28 letters, "-" and "x" are cut to 28 letters and
  // "-", then to the 28 letters.
  if (base.size() > kKeyBase) base.resize(kKeyBase);
  base = std::string(trim_dashes(base, false));
  if (base.empty()) base = "machine";

  const auto usable = [&](const std::string& key) {
    return model::validate::is_valid_host_key(key) && key != model::validate::kLocalKey &&
           std::find(in_use.begin(), in_use.end(), key) == in_use.end();
  };
  // The plain slug is tried first and counting starts at 2. "local" is refused here even when
  // unused, so that host becomes "local-2".
  if (usable(base)) return base;
  for (uint64_t n = 2;; ++n) {
    std::string key = fmt::format("{}-{}", base, n);
    if (usable(key)) return key;
  }
}

std::expected<model::HostBinding, std::string> attach(model::WorkspaceDocument& document,
                                                      const registry_ops::RemoteSpec& details) {
  if (document.remote_binding) {
    return std::unexpected(
        std::string("A canvas on a remote computer can't have machines attached; attach to a local canvas"));
  }
  const std::string machine = machine_name(details.host);
  if (!is_absolute_folder(details.path)) {
    return std::unexpected(
        fmt::format("Write the project folder on {} as an absolute path, such as /home/me/app", machine));
  }
  // Runs before a key is made: key_for would otherwise give the same machine a second key such as
  // "box-2".
  for (const model::HostBinding& binding : document.hosts) {
    if (same_machine(binding, details)) {
      return std::unexpected(fmt::format("{} is already attached to this canvas, as {}", machine, binding.key));
    }
  }
  std::vector<std::string> keys;
  for (const model::HostBinding& binding : document.hosts) keys.push_back(binding.key);

  model::HostBinding binding;
  binding.key = key_for(details.host, keys);
  binding.ssh = model::SshConnectionReference{details.host, details.user, details.port};
  std::string_view root = details.path;
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  binding.project_root = root == "/" || root.empty() ? "/" : std::string(root);
  TRY(check_binding(binding));

  // The new binding is tried on a copy, so a refusal leaves the caller's document alone. Errors
  // that are not about machines are passed over, so an unrelated fault in the document does not
  // block attaching.
  model::WorkspaceDocument candidate = document;
  candidate.hosts.push_back(binding);
  for (const model::ValidationError& error : model::validate::validate_document(candidate)) {
    if (error.about_machines()) return std::unexpected(error.text());
  }
  document = std::move(candidate);
  return binding;
}

std::expected<Detached, std::string> detach(model::WorkspaceDocument& document, std::string_view key) {
  const auto named = [&](const model::StoredNode& n) { return n.host && *n.host == key; };
  const auto found = std::find_if(document.hosts.begin(), document.hosts.end(),
                                  [&](const model::HostBinding& h) { return h.key == key; });
  Detached out;
  if (found != document.hosts.end()) {
    // Copied before the erase, which ends the life of the element `found` points to.
    out.binding = *found;
    document.hosts.erase(found);
  } else if (std::any_of(document.nodes.begin(), document.nodes.end(), named)) {
    // No binding is left to return, so one is made from the key alone. Its project folder is empty
    // and would not pass check_binding.
    out.binding =
        model::HostBinding{std::string(key), {std::string(key), std::nullopt, std::nullopt}, "", std::nullopt};
  } else {
    return std::unexpected(fmt::format("{} is not attached to this canvas", key));
  }
  for (model::StoredNode& node : document.nodes) {
    if (!named(node)) continue;
    node.host.reset();
    // File nodes only lose their host. A terminal also loses its session and becomes a draft.
    if (node.kind == model::NodeKind::Terminal) {
      node.draft = true;
      node.agent_session.reset();
    }
    out.nodes.push_back(node.id);
  }
  return out;
}

std::expected<bool, std::string> set_node_host(model::WorkspaceDocument& document, model::NodeId id,
                                               const std::optional<std::string>& key) {
  // Without a key none of this runs, so a node can come back to this computer even when its
  // machine's binding no longer passes the check.
  if (key) {
    const auto found = std::find_if(document.hosts.begin(), document.hosts.end(),
                                    [&](const model::HostBinding& h) { return h.key == *key; });
    if (found == document.hosts.end()) return std::unexpected(fmt::format("{} is not attached to this canvas", *key));
    TRY(check_binding(*found));
  }
  model::StoredNode* node = document.find_node(id);
  if (node == nullptr) return std::unexpected(std::string("That node is no longer on the canvas"));
  if (key && !model::node::may_run_remote(node->kind)) {
    return std::unexpected(std::string("Only terminals and file nodes can run on another machine"));
  }
  // Must stay ahead of the lines below: choosing the host a node already has would otherwise clear
  // its session.
  if (node->host == key) return false;
  node->host = key;
  node->agent_session.reset();
  return true;
}

// Judges by the node's kind alone; whether the key still has a binding is not looked at.
bool clear_stray_hosts(model::WorkspaceDocument& document) {
  bool changed = false;
  for (model::StoredNode& node : document.nodes) {
    if (node.host && !model::node::may_run_remote(node.kind)) {
      node.host.reset();
      changed = true;
    }
  }
  return changed;
}

}  // namespace app_core::hosts
