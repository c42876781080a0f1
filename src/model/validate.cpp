/*
 * Checks a whole canvas document and collects the broken rules as values, which text() turns into
 * messages. validate_document runs the checks in a fixed order, each appending to the same error
 * list. check_nodes also fills a map from node id to kind that the connection and group checks
 * read, so it has to run before them. An error does not stop the run, but a node or connection may
 * skip its own remaining checks once one has failed.
 */
#include "model/validate.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "bridge_wire/text.h"

namespace model::validate {
namespace {

using Kind = ValidationError::Kind;
using node::NodeKind;
using workspace::ConnectionKind;

// Fields not named here keep their defaults, so errors of one kind with the same values compare
// equal.
ValidationError error(Kind kind) { return ValidationError{.kind = kind}; }
ValidationError about_node(Kind kind, NodeId node) { return ValidationError{.kind = kind, .node = node}; }
// Keeps the direction of the stored connection, so a link from 2 to 1 is reported as (2, 1).
ValidationError about_pair(Kind kind, NodeId source, NodeId target) {
  return ValidationError{.kind = kind, .node = source, .other = target};
}
ValidationError about_machine(Kind kind, std::string_view key) {
  return ValidationError{.kind = kind, .key = std::string(key)};
}

// The tests expect Unicode spaces such as U+3000 and U+00A0 to count as blank too.
bool blank(std::string_view text) { return bridge_wire::text::trim(text).empty(); }

// "/..." or a drive path of another system: "C:/..." or "C:\...".
bool is_absolute(std::string_view path) {
  if (path.starts_with('/')) return true;
  // Keeps the reads of path[1] and path[2] in range. "C:" stops here, while "C:work" fails below
  // for want of a separator.
  if (path.size() < 3) return false;
  const char drive = path[0];
  const bool letter = (drive >= 'a' && drive <= 'z') || (drive >= 'A' && drive <= 'Z');
  return letter && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

// ssh takes an argument with a leading dash as an option, not as a host. The name is tested as it
// stands: " lab" is usable, as trimming serves just the blank test.
bool usable_ssh_name(std::string_view name) { return !blank(name) && !name.starts_with('-'); }

// An absent user or port is fine; a user that is present but blank, or a port that is present but
// 0, is not.
bool is_ssh_host(const workspace::SshConnectionReference& ssh) {
  if (!usable_ssh_name(ssh.host_alias)) return false;
  if (ssh.user && !usable_ssh_name(*ssh.user)) return false;
  return !(ssh.port && *ssh.port == 0);
}

// The connection kind two node kinds require, or nothing when they may not
// be joined at all.
std::optional<ConnectionKind> required_kind(NodeKind source, NodeKind target) {
  // Expects the terminal first and gives nothing for any other first kind, so the caller has to
  // try both orders.
  const auto joins = [](NodeKind terminal_side, NodeKind other) -> std::optional<ConnectionKind> {
    if (terminal_side != NodeKind::Terminal) return std::nullopt;
    if (other == NodeKind::Terminal) return ConnectionKind::Peer;
    if (node::is_content(other)) return ConnectionKind::Context;
    if (other == NodeKind::Portal) return ConnectionKind::Portal;
    return std::nullopt;
  };
  // Direction does not matter. For a note joined to a terminal the first try gives nothing, and
  // the swapped one below gives Context.
  if (auto kind = joins(source, target)) return kind;
  if (target == NodeKind::Terminal && source != NodeKind::Terminal) return joins(target, source);
  return std::nullopt;
}

void check_machines(const workspace::WorkspaceDocument& document, std::vector<ValidationError>& out) {
  // Holds views into the document's own keys, which stay valid because the document is not
  // modified during the check.
  std::unordered_set<std::string_view> seen;
  for (const workspace::HostBinding& host : document.hosts) {
    if (!is_valid_host_key(host.key)) {
      out.push_back(ValidationError{
          .kind = Kind::BadMachineName, .key = host.key, .limit = static_cast<uint32_t>(kHostKeyLimit)});
    }
    // A malformed key is recorded as well, so two machines named "Lab" give two BadMachineName
    // errors and one DuplicateMachine. The rules are independent, and one machine can break
    // several.
    if (!seen.insert(host.key).second) out.push_back(about_machine(Kind::DuplicateMachine, host.key));
    if (!is_absolute(host.project_root)) out.push_back(about_machine(Kind::RelativeProjectRoot, host.key));
    if (!is_ssh_host(host.ssh)) out.push_back(about_machine(Kind::NotSshHost, host.key));
  }
}

// Fills `kinds` (a later node with a repeated id wins, as the rules say).
void check_nodes(const workspace::WorkspaceDocument& document, std::unordered_map<uint64_t, NodeKind>& kinds,
                 std::vector<ValidationError>& out) {
  for (const node::StoredNode& n : document.nodes) {
    // insert_or_assign returns false in second when the id was already there, and replaces the
    // kind. If a rectangle repeats the id of note 3, later checks see a rectangle, and the note's
    // connections become forbidden.
    if (!kinds.insert_or_assign(n.id.value, n.kind).second) out.push_back(about_node(Kind::DuplicateNodeId, n.id));
    // Other kinds may have an empty title, but the length limit below applies to them as well.
    const bool named_kind = n.kind == NodeKind::Terminal || n.kind == NodeKind::MarkdownNote;
    if (named_kind && blank(n.title)) out.push_back(about_node(Kind::EmptyName, n.id));
    // Counts characters, not bytes: 64 characters of three bytes each pass, though they fill 192
    // bytes.
    if (bridge_wire::text::char_count(n.title) > kNameLimit) {
      out.push_back(
          ValidationError{.kind = Kind::NameTooLong, .node = n.id, .limit = static_cast<uint32_t>(kNameLimit)});
    }
    if (n.kind == NodeKind::Stroke && n.stroke_points.empty()) out.push_back(about_node(Kind::EmptyStroke, n.id));
    if (n.portal_device && !n.portal_device_platform) {
      out.push_back(about_node(Kind::DeviceWithoutPlatform, n.id));
    }
    // What follows concerns the machine a node names, so nodes without one are done.
    if (!n.host) continue;
    if (!node::may_run_remote(n.kind)) {
      out.push_back(about_node(Kind::CannotRunRemote, n.id));
      // One error is enough for such a node, even if the machine it names is not attached either.
      continue;
    }
    const bool attached = std::any_of(document.hosts.begin(), document.hosts.end(),
                                      [&](const workspace::HostBinding& h) { return h.key == *n.host; });
    if (!attached) {
      out.push_back(ValidationError{.kind = Kind::UnattachedMachine, .node = n.id, .key = *n.host});
    }
  }
}

void check_connections(const workspace::WorkspaceDocument& document,
                       const std::unordered_map<uint64_t, NodeKind>& kinds, std::vector<ValidationError>& out) {
  std::set<std::pair<uint64_t, uint64_t>> joined;
  for (const workspace::StoredConnection& c : document.connections) {
    const auto source = kinds.find(c.source.value);
    const auto target = kinds.find(c.target.value);
    // Both lookups must succeed before the iterators are dereferenced below. With both ends
    // missing, just the source is reported.
    if (source == kinds.end()) {
      out.push_back(about_node(Kind::MissingNode, c.source));
      continue;
    }
    if (target == kinds.end()) {
      out.push_back(about_node(Kind::MissingNode, c.target));
      continue;
    }
    // Leaves before the pair is recorded, so a repeated self connection is reported as a self
    // connection each time, not as a duplicate.
    if (c.source == c.target) {
      out.push_back(about_node(Kind::SelfConnection, c.source));
      continue;
    }
    // Puts the smaller id first, so 1 to 2 and 2 to 1 are the same pair. minmax returns
    // references, which stay valid here because they point into the document.
    const auto pair = std::minmax(c.source.value, c.target.value);
    if (!joined.insert(pair).second) out.push_back(about_pair(Kind::DuplicateConnection, c.source, c.target));
    // Reached for duplicates too, so one connection can report both a duplicate and a wrong kind.
    const auto required = required_kind(source->second, target->second);
    if (!required) {
      out.push_back(error(Kind::ForbiddenConnection));
    } else if (*required != c.kind) {
      out.push_back(about_pair(Kind::KindMismatch, c.source, c.target));
    }
  }
}

void check_groups(const workspace::WorkspaceDocument& document, const std::unordered_map<uint64_t, NodeKind>& kinds,
                  std::vector<ValidationError>& out) {
  // Shared by all groups, and it does not record which group a member came from.
  std::unordered_set<uint64_t> grouped;
  for (const workspace::StoredGroup& group : document.groups) {
    // Counts entries, not distinct or existing nodes; the members are checked next either way.
    if (group.members.size() < 2) out.push_back(error(Kind::SmallGroup));
    for (NodeId member : group.members) {
      // Missing members never enter the set, so one listed in two groups is reported as missing
      // twice.
      if (!kinds.contains(member.value)) {
        out.push_back(about_node(Kind::GroupMissingNode, member));
      } else if (!grouped.insert(member.value).second) {
        out.push_back(about_node(Kind::MemberInTwoGroups, member));
      }
    }
  }
}

}  // namespace

// Relies on the enum's order: a kind placed at or after RemoteWithMachines counts as a machine
// error.
bool ValidationError::about_machines() const { return kind >= Kind::RemoteWithMachines; }

std::string ValidationError::text() const {
  switch (kind) {
    case Kind::SchemaTooNew:
      return fmt::format("schema version {} is newer than supported version {}", found, limit);
    case Kind::DuplicateNodeId:
      return fmt::format("duplicate node id {}", node);
    case Kind::EmptyName:
      return fmt::format("node {}: name cannot be empty", node);
    case Kind::NameTooLong:
      return fmt::format("node {}: name must be {} characters or fewer", node, limit);
    case Kind::EmptyStroke:
      return fmt::format("stroke node {} must contain at least one point", node);
    case Kind::DeviceWithoutPlatform:
      return fmt::format("device portal {} names a device with no platform", node);
    case Kind::MissingNode:
      return fmt::format("connection references missing node {}", node);
    case Kind::SelfConnection:
      return fmt::format("a node cannot connect to itself ({})", node);
    case Kind::DuplicateConnection:
      return fmt::format("these nodes are already connected ({}, {})", node, other);
    case Kind::ForbiddenConnection:
      return "these nodes cannot be connected; a terminal connects to a terminal, a note, or a portal";
    case Kind::KindMismatch:
      return fmt::format("connection kind does not match its endpoint types ({}, {})", node, other);
    case Kind::SmallGroup:
      return "a group needs at least two nodes";
    case Kind::MemberInTwoGroups:
      return fmt::format("member {} belongs to another group", node);
    case Kind::GroupMissingNode:
      return fmt::format("group references missing node {}", node);
    case Kind::RemoteWithMachines:
      return "a remote canvas cannot have attached machines";
    case Kind::BadMachineName:
      return fmt::format(
          "machine name \"{}\" must be 1 to {} lowercase letters, digits, - or _, start with a letter or digit, "
          "and not be \"{}\"",
          key, limit, kLocalKey);
    case Kind::DuplicateMachine:
      return fmt::format("two attached machines are both named \"{}\"", key);
    case Kind::RelativeProjectRoot:
      return fmt::format("machine \"{}\": the project folder must be an absolute path", key);
    case Kind::NotSshHost:
      return fmt::format("machine \"{}\": not an SSH host (an empty name, one starting with -, or port 0)", key);
    case Kind::UnattachedMachine:
      return fmt::format("node {} names a machine that is not attached to this canvas (\"{}\")", node, key);
    case Kind::CannotRunRemote:
      return fmt::format("node {} cannot run on another machine; only terminals and file nodes can", node);
  }
  // The switch handles each enumerator, so this is left for a value outside the enum.
  return {};
}

bool is_valid_host_key(std::string_view key) {
  // The empty test comes first, which makes key[0] below valid. The reserved word must match in
  // full, so "localhost" passes.
  if (key.empty() || key.size() > kHostKeyLimit || key == kLocalKey) return false;
  // Plain ranges do not depend on the locale, and the bytes of a non-ASCII letter fall outside
  // them.
  const auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lower_or_digit(key[0])) return false;
  for (char c : key.substr(1)) {
    if (!lower_or_digit(c) && c != '-' && c != '_') return false;
  }
  return true;
}

std::vector<ValidationError> validate_document(const workspace::WorkspaceDocument& document) {
  std::vector<ValidationError> out;
  if (document.schema_version > kSupportedSchema) {
    out.push_back(
        ValidationError{.kind = Kind::SchemaTooNew, .found = document.schema_version, .limit = kSupportedSchema});
  }
  // Does not replace the checks on the machines themselves: a remote canvas with a bad machine
  // reports both.
  if (document.remote_binding && !document.hosts.empty()) out.push_back(error(Kind::RemoteWithMachines));
  check_machines(document, out);
  // Has to be filled by check_nodes first; while it is empty, each connection end and group member
  // looks missing.
  std::unordered_map<uint64_t, NodeKind> kinds;
  check_nodes(document, kinds, out);
  check_connections(document, kinds, out);
  check_groups(document, kinds, out);
  return out;
}

}  // namespace model::validate
