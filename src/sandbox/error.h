#pragma once

#include <string>

namespace sandbox {

// Why a sandboxed agent cannot start, its dev container file included;
// text() is what the user reads. Only the fields a kind names are set.
struct SandboxError {
  enum class Kind {
    EmptyImage,
    BadImage,     // value: the image
    BadVariable,  // value: the entry
    NoWorktree,   // value: the path text
    BadName,      // value: the name
    CommaInPath,  // value: the path text
    NeedsBridgeNetwork,
    NoCli,  // value: the path text
    ImageAndDevContainer,
    // The dev container file. `what` names the setting ("Dockerfile",
    // "build context", ...), `value` is as written and shown quoted.
    ControlCharacters,   // "the {what} {value} holds control characters"
    OutsideRepository,   // "the {what} {value} must be a path inside the repository"
    WorktreeUnreadable,  // "the worktree cannot be read: {detail}"
    PathUnreadable,      // "the {what} {value} cannot be read: {detail}"
    LeadsOutside,        // "the {what} {value} leads outside the repository (through a link)"
    FileUnreadable,      // "could not read {value}: {detail}", value the file as given
    NotDevContainer,     // "{value} is not a dev container file: {detail}"
    NoImage,             // "{value} names no image or Dockerfile (...)"
    BadBuildArgument,    // "the build argument {value} is not a variable name"
    BadBuildTarget,      // "the build target {value} is not valid"
    BadEnvName,          // "{value} in containerEnv is not a variable name"
    BadUser,             // "the user {value} in {what} is not valid", what the file
  };
  Kind kind;
  std::string value;
  std::string what;
  std::string detail;  // the system's or the JSON reader's words
  std::string text() const;
  friend bool operator==(const SandboxError&, const SandboxError&) = default;
};

}  // namespace sandbox
