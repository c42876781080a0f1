/*
 * Turns a refused launch into the one sentence the user reads. A check that fails fills a
 * SandboxError with a kind and the fields that kind uses, and text() picks the sentence by kind
 * and puts those fields in. Nothing here reads the disk or changes the error, so the text can be
 * asked for at any time and more than once.
 */
#include <fmt/format.h>

#include "platform/text/quoted.h"
#include "sandbox/sandbox.h"
#include "store/path_text.h"

namespace sandbox {

// Errors and the mount argument in wrap_with both take their path text from here, so a path in a
// message is spelled as it is on the command line.
std::string path_text(const std::filesystem::path& path) { return store::display(path); }

// Names, images and settings are quoted, so that blanks and odd characters in them show; paths the
// caller has already turned into text go in plain. There is no default case: each kind returns its
// own sentence, and a new kind needs a case here.
std::string SandboxError::text() const {
  switch (kind) {
    case Kind::EmptyImage:
      return "the sandbox image name is empty";
    case Kind::BadImage:
      return fmt::format("the sandbox image name {} is not a valid image reference", text::debug_quoted(value));
    case Kind::BadVariable:
      return fmt::format("{} is not a variable name that can be passed into a sandbox", text::debug_quoted(value));
    case Kind::NoWorktree:
      return fmt::format("the worktree {} cannot be mounted (it does not exist)", value);
    case Kind::BadName:
      return fmt::format("the sandbox name {} is not valid", text::debug_quoted(value));
    case Kind::CommaInPath:
      return fmt::format("the worktree path {} cannot be mounted (it contains a comma)", value);
    case Kind::NeedsBridgeNetwork:
      return "agents in this sandbox reach Korvale over the network: set network = \"bridge\" in "
             ".korvale/layers.toml";
    case Kind::NoCli:
      return fmt::format("the Linux korvale CLI for the sandbox is missing ({})", value);
    case Kind::ImageAndDevContainer:
      return "the sandbox names both an image and a dev container; keep one";
    // From here on the kinds are about the dev container file, and many also need `what` or
    // `detail`; left empty, those leave a gap in the sentence.
    case Kind::ControlCharacters:
      return fmt::format("the {} {} holds control characters", what, text::debug_quoted(value));
    case Kind::OutsideRepository:
      return fmt::format("the {} {} must be a path inside the repository", what, text::debug_quoted(value));
    case Kind::WorktreeUnreadable:
      return fmt::format("the worktree cannot be read: {}", detail);
    case Kind::PathUnreadable:
      return fmt::format("the {} {} cannot be read: {}", what, text::debug_quoted(value), detail);
    case Kind::LeadsOutside:
      return fmt::format("the {} {} leads outside the repository (through a link)", what, text::debug_quoted(value));
    case Kind::FileUnreadable:
      return fmt::format("could not read {}: {}", value, detail);
    case Kind::NotDevContainer:
      return fmt::format("{} is not a dev container file: {}", value, detail);
    case Kind::NoImage:
      return fmt::format("{} names no image or Dockerfile (a Docker Compose dev container can't be a sandbox)", value);
    case Kind::BadBuildArgument:
      return fmt::format("the build argument {} is not a variable name", text::debug_quoted(value));
    case Kind::BadBuildTarget:
      return fmt::format("the build target {} is not valid", text::debug_quoted(value));
    case Kind::BadEnvName:
      return fmt::format("{} in containerEnv is not a variable name", text::debug_quoted(value));
    case Kind::BadUser:
      return fmt::format("the user {} in {} is not valid", text::debug_quoted(value), what);
  }
  // Reached only when `kind` holds no listed enumerator; the bare value is then all there is to
  // show.
  return value;
}

}  // namespace sandbox
