// Any byte sequence as a project's dev container file. Making it plain JSON
// never grows it; reading it (and the setup fingerprint over it) never
// crashes or hangs, and whatever it gives passes the sandbox's own checks:
// variable names, an image or a build inside the repository, no control
// characters in what reaches the engine.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/utf8.h"
#include "sandbox/devcontainer/devcontainer.h"
#include "sandbox/sandbox.h"

namespace {

namespace fs = std::filesystem;
namespace dc = sandbox::devcontainer;

const fs::path& root() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "korvale-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const fs::path made(pattern);
    fs::create_directories(made / ".devcontainer");
    std::ofstream(made / ".devcontainer" / "Dockerfile") << "FROM busybox\n";
    return made;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (dc::plain_json(bytes).size() > bytes.size()) std::abort();

  const fs::path file = root() / ".devcontainer" / "devcontainer.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto dev = dc::read(root(), ".devcontainer/devcontainer.json");
  if (dev) {
    for (const auto& [name, value] : dev->env) {
      if (!dc::valid_env_name(name) || text::has_control(value) || name.starts_with("KORVALE_")) std::abort();
    }
    if (const auto* build = std::get_if<dc::BuildImage>(&dev->image)) {
      const std::string inside = fs::canonical(root()).string() + "/";
      if (!(build->dockerfile.string() + "/").starts_with(inside)) std::abort();
      for (const std::string& arg : build->args) {
        if (text::has_control(arg)) std::abort();
      }
    }
  }
  const std::string print = sandbox::setup_fingerprint(
      root(), sandbox::DockerProfile{.image = "", .devcontainer = ".devcontainer/devcontainer.json"});
  if (print.size() != 64) std::abort();
  return 0;
}
