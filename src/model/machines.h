#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"

// How a canvas relates to other machines: a remote canvas lives on another
// machine (one RemoteBinding); a local canvas may have machines attached on
// which some of its nodes run (one HostBinding each, named by its key). Both
// name the machine by an SshConnectionReference. The rules on keys, ssh
// targets and project folders are the validation's (model/validate.h), not
// the reader's: a document is read as it stands.
namespace model::workspace {

struct SshConnectionReference {
  // An ssh destination (host, address or ssh-config alias); "wsl:" and a
  // name stands for that WSL distribution instead.
  std::string host_alias;
  std::optional<std::string> user;
  std::optional<uint16_t> port;
  friend bool operator==(const SshConnectionReference&, const SshConnectionReference&) = default;
};

// Where a remote canvas lives. Carried unchanged by every save.
struct RemoteBinding {
  std::string server_id;
  SshConnectionReference ssh;
  std::string remote_workspace_id;
  std::string remote_project_root;
  std::optional<std::string> server_path;  // absent: the default program
  std::optional<uint16_t> last_known_protocol_version;
  std::optional<uint16_t> last_known_schema_version;
  std::vector<std::string> last_known_capabilities;

  // The binding of a new remote canvas from its remote address:
  // "[user@]host[:port]", or "wsl:" and a distribution name (kept whole).
  static RemoteBinding for_address(std::string_view address, std::string_view workspace_id,
                                   std::string_view project_root);

  friend bool operator==(const RemoteBinding&, const RemoteBinding&) = default;
};

// One machine attached to a local canvas.
struct HostBinding {
  std::string key;  // what nodes name in their `host`
  SshConnectionReference ssh;
  std::string project_root;  // absolute, on that machine
  std::optional<std::string> server_path;
  friend bool operator==(const HostBinding&, const HostBinding&) = default;
};

}  // namespace model::workspace

namespace model {
using workspace::HostBinding;
using workspace::RemoteBinding;
using workspace::SshConnectionReference;
}  // namespace model

// Optional members are flagged Default as well, so that an array form may
// end before them.
template <>
struct json::Describe<model::workspace::SshConnectionReference> {
  using T = model::workspace::SshConnectionReference;
  static constexpr auto record =
      json::record<T>("SshConnectionReference", json::field("host_alias", &T::host_alias),
                      json::field("user", &T::user, json::Default), json::field("port", &T::port, json::Default))
          .with_array_form();
};

template <>
struct json::Describe<model::workspace::RemoteBinding> {
  using T = model::workspace::RemoteBinding;
  static constexpr auto record =
      json::record<T>("RemoteBinding", json::field("server_id", &T::server_id), json::field("ssh", &T::ssh),
                      json::field("remote_workspace_id", &T::remote_workspace_id),
                      json::field("remote_project_root", &T::remote_project_root),
                      json::field("server_path", &T::server_path, json::Default),
                      json::field("last_known_protocol_version", &T::last_known_protocol_version, json::Default),
                      json::field("last_known_schema_version", &T::last_known_schema_version, json::Default),
                      json::field("last_known_capabilities", &T::last_known_capabilities, json::Default))
          .with_array_form();
};

template <>
struct json::Describe<model::workspace::HostBinding> {
  using T = model::workspace::HostBinding;
  static constexpr auto record =
      json::record<T>("HostBinding", json::field("key", &T::key), json::field("ssh", &T::ssh),
                      json::field("project_root", &T::project_root),
                      json::field("server_path", &T::server_path, json::Default))
          .with_array_form();
};
