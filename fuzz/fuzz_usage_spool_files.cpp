// Any bytes as the files of a spool folder: the first line is meta.json,
// the rest two segment files (split at the first form feed). Opening never
// crashes; an opened spool numbers on beyond every line it kept, also after
// an append and a reopen.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "usage_stats/spool/line.h"
#include "usage_stats/spool/spool.h"

namespace {

namespace fs = std::filesystem;

// Made once per run and removed at exit; kept on the heap so that it is
// still there when the exit handler runs.
const fs::path& work_folder() {
  static const fs::path* folder = [] {
    std::string pattern = (fs::temp_directory_path() / "korvale-fuzz-spool-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* made = new fs::path(pattern);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(work_folder(), ec);
    });
    return made;
  }();
  return *folder;
}

void put(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void check(const usage_stats::spool::Spool& spool) {
  for (const auto& s : spool.segments()) {
    if (s.last_seq + 1 > spool.next_seq() && s.last_seq != UINT64_MAX) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const fs::path folder = work_folder() / "spool";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);

  const size_t feed = text.find('\n');
  const std::string_view meta = text.substr(0, feed == std::string_view::npos ? text.size() : feed);
  const std::string_view rest = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
  const size_t split = rest.find('\f');
  if (!meta.empty()) put(folder / "meta.json", meta);
  put(folder / usage_stats::spool::segment_name(1), rest.substr(0, split));
  if (split != std::string_view::npos) put(folder / usage_stats::spool::segment_name(3), rest.substr(split + 1));

  auto opened = usage_stats::spool::Spool::open(folder);
  if (!opened || !*opened) return 0;
  usage_stats::spool::Spool& spool = **opened;
  check(spool);
  if (spool.next_seq() == UINT64_MAX) return 0;
  const uint64_t before = spool.next_seq();
  auto last = spool.append({usage_stats::facts::Envelope{1, usage_stats::facts::PeerClosed{"p", 1, std::nullopt}}}, 5);
  if (!last || *last != before) std::abort();
  auto again = usage_stats::spool::Spool::open(folder);
  if (!again || !*again || (**again).next_seq() <= before) std::abort();
  check(**again);
  (void)(**again).drop_oldest();
  return 0;
}
