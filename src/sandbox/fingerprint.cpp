// The fingerprint covers everything in the repository that shapes the
// container: the table itself (its variable names and network included, so
// a setup that starts passing host values in needs trust again), the dev
// container file and its Dockerfile. The build context's other files do not
// count.
#include <fmt/format.h>

#include "platform/hash/sha256.h"
#include "platform/text/quoted.h"
#include "platform/text/utf8.h"
#include "sandbox/devcontainer/devcontainer.h"
#include "sandbox/sandbox.h"
#include "store/file_io.h"

namespace sandbox {
namespace {

std::string file_bytes(const std::filesystem::path& path) {
  auto bytes = store::read_file(path);
  if (!bytes || !*bytes) return {};
  return std::move(**bytes);
}

}  // namespace

std::string setup_fingerprint(const std::filesystem::path& worktree, const std::optional<DockerProfile>& profile) {
  if (!profile) return hash::sha256_hex("no sandbox\n");
  std::string env = "[";
  for (size_t k = 0; k < profile->env.size(); ++k) {
    if (k > 0) env += ", ";
    env += text::debug_quoted(profile->env[k]);
  }
  env += "]";
  std::string fed =
      fmt::format("image={}\ndevcontainer={}\nnetwork={}\nenv={}\n", text::debug_quoted(profile->image),
                  profile->devcontainer ? fmt::format("Some({})", text::debug_quoted(*profile->devcontainer)) : "None",
                  profile->network == Network::Bridge ? "Bridge" : "None", env);
  if (profile->devcontainer) {
    const std::string file(text::trim(*profile->devcontainer));
    fed += file_bytes(worktree / file);
    auto dev = devcontainer::read(worktree, file);
    if (!dev) {
      fed += dev.error().text();
    } else if (const auto* build = std::get_if<devcontainer::BuildImage>(&dev->image)) {
      fed += "\ndockerfile\n";
      fed += file_bytes(build->dockerfile);
    }
  }
  return hash::sha256_hex(fed);
}

}  // namespace sandbox
