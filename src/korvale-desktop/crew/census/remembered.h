#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json/describe.h"

// The agents this desktop last saw running on each remote machine, kept
// across restarts in "remote-agents.json" in the state folder:
//
//   auto hosts = census::read(root.dir, sys::now_ms(), in_use);   // pruned by keep
//   census::keep(hosts, now, in_use);                             // stale or unused machines go
//   std::string bytes = census::encode(std::move(hosts));         // compact, at most 64 KiB
//
// Only remote machines (ssh hosts, WSL distributions) are remembered; this
// computer's own service never is. The census writes the file (its persist)
// and shows what it holds as "as last seen" until the machine answers again.
namespace korvale_desktop::crew::census {

inline constexpr std::string_view kFileName = "remote-agents.json";
inline constexpr std::uint32_t kSchema = 1;
// A machine not seen for longer than a day is forgotten.
inline constexpr std::uint64_t kMaxAgeMs = 86'400'000;
inline constexpr std::size_t kMaxAgents = 256;
inline constexpr std::size_t kMaxFileBytes = 65'536;

namespace target {
struct Ssh {
  std::string host;  // as the user gave it, possibly "user@host"
  std::uint16_t port = 22;
  friend bool operator==(const Ssh&, const Ssh&) = default;
};
struct Wsl {
  std::string distro;
  friend bool operator==(const Wsl&, const Wsl&) = default;
};
}  // namespace target

// How a remote machine is reached.
struct Target : std::variant<target::Ssh, target::Wsl> {
  using variant::variant;
  // The machine name the registry's canvases are compared by: the ssh
  // host's `machine` (the port plays no part), or "wsl:" and the
  // distribution, lower-cased.
  std::string machine() const;
  // Where its agents run, as shown: the ssh host as stored, or "WSL " and
  // the distribution.
  std::string label() const;
};

struct Agent {
  std::string peer;
  std::string agent;
  std::optional<std::string> title;
  std::optional<std::string> canvas;
  friend bool operator==(const Agent&, const Agent&) = default;
};

struct HostSet {
  Target target;
  std::uint64_t seen_at = 0;  // ms since the Unix epoch
  std::uint64_t host_epoch = 0;
  // The machine asked for the user; the probe at start leaves it alone.
  bool needs_user = false;
  std::vector<Agent> agents;
  friend bool operator==(const HostSet&, const HostSet&) = default;
};

// Hub key ("ssh:{host}:{port}" or "wsl:{distro}") to what was seen there.
using HostMap = std::map<std::string, HostSet>;

// The machine name of an ssh host text: after the last "@", without a
// port, ASCII letters lower-cased.
std::string machine(std::string_view host);

// Removes, in place, every host set older than a day (a `seen_at` in the
// future is age 0) or whose machine is not in `in_use`.
void keep(HostMap& hosts, std::uint64_t now_ms, const std::set<std::string>& in_use);

// The file's remembered machines, pruned by `keep`; empty (with a warning
// unless the file is missing) when it cannot be read, decoded or has
// another schema.
HostMap read(const std::filesystem::path& state_folder, std::uint64_t now_ms, const std::set<std::string>& in_use);
// The machines of the file's text, unpruned; nothing (with a warning) when
// it does not decode or has another schema.
std::optional<HostMap> decode(std::string_view text);

// The file's bytes: compact JSON, each host set cut to its first 256
// agents, and while longer than 64 KiB the host set seen longest ago (the
// first key among equals) dropped.
std::string encode(HostMap hosts);

}  // namespace korvale_desktop::crew::census

template <>
struct json::Describe<korvale_desktop::crew::census::target::Ssh> {
  using T = korvale_desktop::crew::census::target::Ssh;
  static constexpr auto record =
      json::record<T>("Ssh", json::field("host", &T::host), json::field("port", &T::port));
};

template <>
struct json::Describe<korvale_desktop::crew::census::target::Wsl> {
  static constexpr auto transparent = &korvale_desktop::crew::census::target::Wsl::distro;
};

template <>
struct json::Describe<korvale_desktop::crew::census::Target> {
  static constexpr auto tagged = json::externally_tagged<korvale_desktop::crew::census::Target>(
      "Target", json::alt<korvale_desktop::crew::census::target::Ssh>("ssh"),
      json::alt<korvale_desktop::crew::census::target::Wsl>("wsl"));
};

template <>
struct json::Describe<korvale_desktop::crew::census::Agent> {
  using T = korvale_desktop::crew::census::Agent;
  static constexpr auto record = json::record<T>(
      "Agent", json::field("peer", &T::peer), json::field("agent", &T::agent),
      json::field("title", &T::title, json::OmitAbsent), json::field("canvas", &T::canvas, json::OmitAbsent));
};

template <>
struct json::Describe<korvale_desktop::crew::census::HostSet> {
  using T = korvale_desktop::crew::census::HostSet;
  static constexpr auto record = json::record<T>(
      "HostSet", json::field("target", &T::target), json::field("seen_at", &T::seen_at),
      json::field("host_epoch", &T::host_epoch), json::field("needs_user", &T::needs_user, json::Default),
      json::field("agents", &T::agents));
};
