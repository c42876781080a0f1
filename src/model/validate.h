#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/ids.h"
#include "model/workspace_document.h"

// The rules a canvas document must keep as a whole: unique node ids, sound
// names, connections between existing nodes of fitting kinds, groups that
// make sense, attached machines that are well named and reachable, and only
// terminals and file nodes on them. Validation never changes the document;
// it runs when a machine is attached and when the canvas view assesses a
// canvas's machines, not when a document is read.
namespace model::validate {

inline constexpr uint32_t kSupportedSchema = workspace::WorkspaceDocument::SUPPORTED;
inline constexpr size_t kNameLimit = 64;     // characters of a node title
inline constexpr size_t kHostKeyLimit = 32;  // bytes of a machine key
inline constexpr std::string_view kLocalKey = "local";

// One broken rule and the values its message shows.
struct ValidationError {
  enum class Kind : uint8_t {
    SchemaTooNew,           // found, supported
    DuplicateNodeId,        // node
    EmptyName,              // node
    NameTooLong,            // node, limit
    EmptyStroke,            // node
    DeviceWithoutPlatform,  // node
    MissingNode,            // node
    SelfConnection,         // node
    DuplicateConnection,    // node (source), other (target)
    ForbiddenConnection,
    KindMismatch,  // node (source), other (target)
    SmallGroup,
    MemberInTwoGroups,  // node
    GroupMissingNode,   // node
    RemoteWithMachines,
    BadMachineName,       // key, limit, reserved word
    DuplicateMachine,     // key
    RelativeProjectRoot,  // key
    NotSshHost,           // key
    UnattachedMachine,    // node, key
    CannotRunRemote,      // node
  };

  Kind kind = Kind::SchemaTooNew;
  NodeId node;
  NodeId other;
  std::string key;
  uint32_t found = 0;
  uint32_t limit = 0;  // SchemaTooNew: the supported version

  // The machine-related kinds (RemoteWithMachines to CannotRunRemote): the
  // ones callers show as the reason a machine cannot be used.
  bool about_machines() const;
  // The message with its values: "duplicate node id 4", ...
  std::string text() const;

  friend bool operator==(const ValidationError&, const ValidationError&) = default;
};

// 1 to 32 bytes; the first a lower-case ASCII letter or a digit, the rest
// lower-case ASCII letters, digits, "-" or "_"; never "local".
bool is_valid_host_key(std::string_view key);

// Every broken rule, in the order the checks run: schema version, remote
// canvas with machines, machines, nodes, connections, groups. Empty: valid.
std::vector<ValidationError> validate_document(const workspace::WorkspaceDocument& document);

}  // namespace model::validate

namespace model {
using validate::ValidationError;
}  // namespace model
