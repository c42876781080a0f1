#include "korvaled/terminals/record_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "attention/transcript.h"
#include "platform/sys/folders.h"
#include "platform/sys/pipe.h"
#include "platform/text/utf8.h"

namespace korvaled::terminals {

namespace {

constexpr mode_t kFileMode = 0600;

}  // namespace

std::string record_file_name(std::string_view peer_id, std::uint64_t now_ms) {
  std::string name;
  // One "-" for each character that is no ASCII letter or digit, however
  // many bytes it takes.
  for (size_t i = 0; i < peer_id.size();) {
    const auto c = static_cast<unsigned char>(peer_id[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    name.push_back('-');
    i += text::decode(peer_id, i).length;
  }
  return name + "-" + std::to_string(now_ms) + ".jsonl";
}

std::unique_ptr<RecordFile> RecordFile::open(const std::filesystem::path& folder, std::string_view peer_id,
                                             std::uint64_t now_ms, AttentionKind kind) {
  if (folder.empty() || !sys::make_folders(folder, sys::kPrivateFolderMode)) return nullptr;
  const auto path = folder / record_file_name(peer_id, now_ms);
  auto fd = sys::open_file(path.string(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, kFileMode);
  if (!fd) return nullptr;
  // An older file of the same name keeps its mode through O_TRUNC.
  if (::fchmod(fd->get(), kFileMode) != 0) return nullptr;
  const std::string first = ::attention::transcript::kind_line(kind) + "\n";
  if (!sys::write_all(fd->get(), first)) return nullptr;
  return std::unique_ptr<RecordFile>(new RecordFile(std::move(*fd), path));
}

void RecordFile::append(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::lock_guard lock(mutex_);
  (void)sys::write_all(fd_.get(), text);
}

}  // namespace korvaled::terminals
