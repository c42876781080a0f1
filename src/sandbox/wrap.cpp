// The locked-down run command line, checks first: a refused launch creates
// no container, file or process.
#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/errors/try.h"
#include "platform/text/utf8.h"
#include "sandbox/devcontainer/devcontainer.h"
#include "sandbox/sandbox.h"

namespace sandbox {
namespace {

namespace fs = std::filesystem;
using Kind = SandboxError::Kind;

// Trims the text and treats a blank one as unset: " node:20 " gives "node:20", and "  " gives
// nothing.
std::optional<std::string> set_value(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string trimmed(text::trim(*value));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Spelled out as ASCII ranges, so the locale plays no part and the bytes of a non-ASCII letter are
// refused.
bool ascii_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A leading dash is refused because the engine would read the image as an option. Empty text
// passes, so the caller must test for that first.
bool valid_image(std::string_view image) {
  if (image.size() > 255 || image.starts_with('-')) return false;
  for (const char c : image) {
    if (!ascii_letter_or_digit(c) && std::string_view("._-/:@").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// The name is used only behind the "korvale-" prefix, so unlike an image it may start with a dash.
bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 100) return false;
  for (const char c : name) {
    if (!ascii_letter_or_digit(c) && c != '-' && c != '_') return false;
  }
  return true;
}

// The error_code overload makes a missing or unreadable path count as no folder instead of
// throwing.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

// A single `env` entry is enough, even with the network off; without a profile the answer is
// false.
bool passes_host_values(const std::optional<DockerProfile>& profile) {
  return profile && (!profile->env.empty() || profile->network == Network::Bridge);
}

// Checks run before the arguments are built, except those of bridge_args, whose error drops the
// half-built list. The order of the checks decides which error a launch with several faults
// reports.
std::expected<Wrapped, SandboxError> wrap_with(const std::optional<DockerProfile>& profile, const std::string& program,
                                               const std::vector<std::string>& args, const fs::path& worktree,
                                               const std::string& name, bool tty,
                                               const std::optional<BridgeAccess>& bridge,
                                               const std::vector<std::string>& pass) {
  if (!profile) return Wrapped{.program = program, .args = args, .notes = {}, .build = std::nullopt};

  const std::optional<std::string> devcontainer_file = set_value(profile->devcontainer);
  const std::optional<std::string> image_name = set_value(profile->image);
  // Both are compared after trimming, so a blank dev container beside an image is no conflict.
  if (devcontainer_file && image_name) return std::unexpected(SandboxError{Kind::ImageAndDevContainer, {}});

  Wrapped out{.program = "docker", .args = {}, .notes = {}, .build = std::nullopt};
  std::string image;
  std::vector<std::pair<std::string, std::string>> dev_env;
  if (devcontainer_file) {
    // The dev container file is read from inside the worktree, so the folder has to be there
    // first; the image branch leaves this to the later check.
    if (!is_folder(worktree)) return std::unexpected(SandboxError{Kind::NoWorktree, path_text(worktree)});
    auto dev = devcontainer::read(worktree, *devcontainer_file);
    if (!dev) return std::unexpected(std::move(dev.error()));
    if (const auto* run = std::get_if<devcontainer::RunImage>(&dev->image)) {
      image = run->name;
    } else {
      // `args` will run the image by this tag, so the caller has to run the `build` arguments
      // before them.
      auto& build = std::get<devcontainer::BuildImage>(dev->image);
      image = build.tag;
      out.build = std::move(build.args);
    }
    out.notes = std::move(dev->notes);
    dev_env = std::move(dev->env);
  } else {
    image = image_name.value_or("");
  }

  // Must come before valid_image, which accepts empty text. Names from a dev container pass
  // through both checks too.
  if (image.empty()) return std::unexpected(SandboxError{Kind::EmptyImage, {}});
  if (!valid_image(image)) return std::unexpected(SandboxError{Kind::BadImage, image});
  // An entry such as "A=B" would put a value on the command line, where only names belong.
  for (const std::string& entry : profile->env) {
    if (!devcontainer::valid_env_name(entry)) return std::unexpected(SandboxError{Kind::BadVariable, entry});
  }
  for (const std::string& entry : pass) {
    if (!devcontainer::valid_env_name(entry)) return std::unexpected(SandboxError{Kind::BadVariable, entry});
  }
  if (!valid_name(name)) return std::unexpected(SandboxError{Kind::BadName, name});
  if (!is_folder(worktree)) return std::unexpected(SandboxError{Kind::NoWorktree, path_text(worktree)});
  const std::string source = path_text(worktree);
  // Commas separate the fields of a --mount value: with /a,b the source would end at /a and "b"
  // would be read as another field.
  if (source.find(',') != std::string::npos) return std::unexpected(SandboxError{Kind::CommaInPath, source});

  std::vector<std::string>& a = out.args;
  a = {"run", "--rm", "-i"};
  if (tty) a.emplace_back("-t");
  a.insert(
      a.end(),
      {"--name", fmt::format("korvale-{}", name), "--init", "--cap-drop", "ALL", "--security-opt", "no-new-privileges",
       "--pids-limit", "1024", "--network", profile->network == Network::Bridge ? "bridge" : "none", "--mount",
       fmt::format("type=bind,source={},target={}", source, kWorkspace), "--workdir", std::string(kWorkspace)});
  struct stat owner {};
  // Running as the worktree's owner gives files the agent creates there the same owner on the
  // host. That user may have no home folder in the image, hence HOME=/tmp.
  if (::stat(worktree.c_str(), &owner) == 0) {
    a.insert(a.end(), {"--user", fmt::format("{}:{}", owner.st_uid, owner.st_gid), "-e", "HOME=/tmp"});
  }
  // Unlike the entries below, these carry their values, which come from the dev container.
  for (const auto& [key, value] : dev_env) a.insert(a.end(), {"-e", fmt::format("{}={}", key, value)});
  // By name only: the engine takes each value from its own environment.
  for (const std::string& entry : profile->env) a.insert(a.end(), {"-e", entry});
  for (const std::string& entry : pass) a.insert(a.end(), {"-e", entry});
  // A path as seen inside the container; through the mount it is .korvale/files in the worktree.
  a.insert(a.end(), {"-e", fmt::format("KORVALE_FILES={}/.korvale/files", kWorkspace)});
  if (bridge) {
    auto more = TRY(bridge_args(*bridge, profile->network));
    a.insert(a.end(), more.begin(), more.end());
  }
  // The engine's options end at the image: what follows is the command to run inside, so an
  // agent's "--resume" reaches the agent. Any new engine option has to be added above this line.
  a.push_back(image);
  a.push_back(program);
  a.insert(a.end(), args.begin(), args.end());
  return out;
}

}  // namespace sandbox
