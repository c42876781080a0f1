// Any bytes as a compressed Claude transcript on disk. The decoder never
// crashes or hangs, keeps to its cap, and counts its position as skipped
// plus produced bytes; the scanner reads a file of small decoded size
// without fault, and a second scan of the unchanged file finds nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "usage/scan/decompress.h"
#include "usage/scan/scanner.h"

namespace {

// One folder for the whole run, removed when the process ends.
struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zstd-transcript-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::filesystem::path& folder() {
  static const Folder dir;
  return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path file = folder() / "s.jsonl.zst";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  bool small = true;  // decodes to less than 1 MiB: cheap enough to scan
  for (auto [skip, cap] : {std::pair<uint64_t, uint64_t>{0, 1 << 20}, {7, 64}, {0, 1}}) {
    auto decoded = usage::scan::decompress(file, skip, cap);
    if (!decoded) std::abort();  // the file exists
    if (decoded->text.size() > cap) std::abort();
    if (!decoded->text.empty() && decoded->position != skip + decoded->text.size()) std::abort();
    if (decoded->stop == usage::scan::Stop::Capped && decoded->text.size() != cap) std::abort();
    if (skip == 0 && cap == (1 << 20) && decoded->stop == usage::scan::Stop::Capped) small = false;
  }
  if (!small) return 0;
  usage::scan::Scanner scanner({usage::scan::Root{usage::Agent::ClaudeCode, folder(), std::nullopt}});
  scanner.retry = std::chrono::seconds(0);
  scanner.scan();
  if (!scanner.scan().empty()) std::abort();  // nothing changed: nothing new
  return 0;
}
