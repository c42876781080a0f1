// Any byte sequence as "sandbox-trust.json". Loading never crashes; a file
// that loads writes back to bytes that load the same; a file that does not
// is never trusted blindly: checking a new fingerprint against it is
// refused and leaves it as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "korvale-desktop/crew/sandbox_trust/sandbox_trust.h"
#include "platform/json/json.h"

namespace {

namespace fs = std::filesystem;
namespace trust = korvale_desktop::crew::sandbox_trust;

const fs::path& root() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "korvale-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    fs::create_directories(fs::path(pattern) / "project");
    return fs::path(pattern);
  }();
  return folder;
}

std::string read_back(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const fs::path file = root() / std::string(trust::kFileName);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const auto map = trust::load(root());
  const bool readable = json::read<std::map<std::string, std::string>>(bytes).has_value();
  const std::string fingerprint(64, 'f');
  auto checked = trust::check(root(), root() / "project", fingerprint);
  if (!readable) {
    if (checked || read_back(file) != bytes) std::abort();
    return 0;
  }
  if (!trust::save(root(), map)) std::abort();
  if (trust::load(root()) != map) std::abort();
  return 0;
}
