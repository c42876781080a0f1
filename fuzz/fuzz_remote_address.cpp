// Any bytes as what names another computer or comes back from one: a
// remote project or machine typed in the remote dialog, the machine key made
// from it, a sidebar entry's remote host, and git's answers about a
// machine's HEAD and refs. Nothing may crash; a parsed machine must read
// back the same from its address, every key made must be a valid machine
// key, and every ref read from git's listing must have a name and an id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/git/git_sync.h"
#include "app_core/registry/hosts.h"
#include "app_core/registry/registry_ops.h"
#include "app_core/registry/remote_address.h"
#include "model/machines.h"
#include "model/validate.h"

namespace {

void check_round_trip(const app_core::registry_ops::RemoteSpec& details) {
  auto again = app_core::registry_ops::parse_remote_host(details.address());
  if (!again || again->host != details.host || again->user != details.user || again->port != details.port) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace app_core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto details = registry_ops::parse_remote(text)) check_round_trip(*details);
  if (auto details = registry_ops::parse_remote_host(text)) check_round_trip(*details);
  (void)registry_ops::split_port(text);
  (void)registry_ops::machine(text);

  const std::vector<std::string> in_use = {"box", "machine"};
  const std::string key = hosts::key_for(text, in_use);
  if (!model::validate::is_valid_host_key(key) || key == "box" || key == "machine") std::abort();

  // A sidebar entry's remote host as the canvas's binding: a port taken
  // apart is a real one.
  const auto binding = model::RemoteBinding::for_address(text, "w", "/p");
  if (binding.ssh.port && *binding.ssh.port == 0) std::abort();

  (void)git_sync::parse_remote_head(text);
  // Every ref git lists is named and has an id; the HEAD is the same one
  // parse_remote_head reads.
  const git_sync::RemoteRefs refs = git_sync::parse_remote_refs(text);
  for (const auto& [name, id] : refs.ids) {
    if (name.empty() || id.empty() || name.ends_with("^{}")) std::abort();
  }
  if (refs.head != git_sync::parse_remote_head(text)) std::abort();
  (void)git_sync::guard(text);
  return 0;
}
