#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/registry/remote_address.h"
#include "model/workspace_document.h"

// The machines attached to a local canvas: one HostBinding each in the
// document's `hosts`, named by a short key that nodes running there carry in
// their `host`. Every refusal is a text shown as it stands, and leaves the
// document as it was.
namespace app_core::hosts {

// A binding fit for use: a valid key, an ssh host (and user) that is not
// blank and does not begin with "-", no port 0, an absolute project folder.
std::expected<void, std::string> check_binding(const model::HostBinding& binding);

// Attaches the machine the user named; its new binding. Validates the
// document with the machine added and refuses with the first error about
// machines.
std::expected<model::HostBinding, std::string> attach(model::WorkspaceDocument& document,
                                                      const registry_ops::RemoteSpec& details);

struct Detached {
  model::HostBinding binding;
  std::vector<model::NodeId> nodes;  // that named it, in node order
  friend bool operator==(const Detached&, const Detached&) = default;
};
// Removes the binding; its nodes come back to this computer, terminals
// among them as drafts without their session. A key only nodes still name
// is detached from them with a stand-in binding.
std::expected<Detached, std::string> detach(model::WorkspaceDocument& document, std::string_view key);

// Runs the node on the machine (or, without a key, on this computer);
// whether anything changed.
std::expected<bool, std::string> set_node_host(model::WorkspaceDocument& document, model::NodeId id,
                                               const std::optional<std::string>& key);

// Drops `host` from nodes whose kind cannot run elsewhere; whether any did.
bool clear_stray_hosts(model::WorkspaceDocument& document);

// A fresh key for a host text: a slug of it, at most 29 bytes, "machine"
// when nothing is left, with "-2", "-3", ... until it is valid, not "local"
// and not among `in_use`.
std::string key_for(std::string_view host, std::span<const std::string> in_use);

// An absolute folder: "/..." or a drive ("C:/", "C:\").
bool is_absolute_folder(std::string_view path);

}  // namespace app_core::hosts
