// What a checkout's git files may hold, as the head mark reads them: a
// ".git" file naming its folder, that folder's "commondir", HEAD and the
// ref HEAD names. Any bytes give folders and a mark or nothing, never a
// crash, and a mark of bounded size.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "files/head_mark.h"

namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One folder for the whole run, emptied before each input.
const fs::path& root() {
  static const fs::path made = [] {
    const fs::path dir = fs::temp_directory_path() / ("fuzz-git-head-mark-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Four parts, parted by NUL bytes: .git, commondir, HEAD, the ref.
  std::string_view parts[4];
  std::string_view rest = input;
  for (auto& part : parts) {
    const std::size_t end = rest.find('\0');
    part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const fs::path& dir = root();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);
  const fs::path checkout = dir / "checkout";
  const fs::path git_dir = dir / "gitdir";
  put(checkout / ".git", parts[0]);
  put(git_dir / "commondir", parts[1]);
  put(git_dir / "HEAD", parts[2]);
  put(git_dir / "refs" / "heads" / "main", parts[3]);
  if (const auto dirs = files::git_dirs_of(checkout / "deeper")) {
    if (const auto mark = files::head_mark(*dirs); mark && mark->size() > 4 * 64 * 1024 + 256) std::abort();
  }
  return 0;
}
