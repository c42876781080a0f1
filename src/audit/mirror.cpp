/*
 * Keeps a local copy of a host's log by asking for pages after the last seq the copy holds and
 * appending only newer records. The copy itself tells where to resume: each run reads it whole
 * first, so no separate position has to be kept in step with it. The process-wide mutex covers
 * that read and the appends that follow, so two runs in one process can't add the same records
 * twice.
 */
#include "audit/mirror.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "audit/logs.h"
#include "audit/verify.h"
#include "diag/logging.h"
#include "platform/sys/folders.h"
#include "platform/text/utf8.h"

namespace audit {
namespace {

constexpr std::string_view kTarget = "audit";

// A file that can't be opened reads as empty, so a host with no copy yet starts from seq 0.
std::string read_all(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

std::expected<void, std::error_code> append_all(const std::filesystem::path& path, std::string_view bytes) {
  // What the agents of a machine did: for this user's eyes only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  std::error_code failed;
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      failed = std::error_code(errno, std::system_category());
      break;
    }
    // A write of 0 bytes makes no progress, so it counts as an error instead of looping for ever.
    if (put == 0) {
      failed = std::make_error_code(std::errc::io_error);
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  if (::close(fd) != 0 && !failed) failed = std::error_code(errno, std::system_category());
  if (failed) return std::unexpected(failed);
  return {};
}

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::string mirror_name(std::string_view host) {
  std::string name;
  name.reserve(host.size() + 9);
  size_t i = 0;
  while (i < host.size()) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '@';
    name += keep ? static_cast<char>(c) : '_';
    // One "_" per character, however many bytes it takes.
    i += text::decode(host, i).length;
  }
  // The hash is of the original text, so hosts that differ only in replaced characters, such as
  // "a:b" and "a b", still get separate files.
  name += fmt::format("-{:08x}", static_cast<std::uint32_t>(fnv1a64(host)));
  return name;
}

std::mutex& mirroring() {
  static std::mutex mutex;
  return mutex;
}

void mirror_host(const std::filesystem::path& state_root, std::string_view host, const PageReader& read_page) {
  // Held while read_page runs too, so a reader must not call mirror_host or lock mirroring()
  // itself.
  std::lock_guard one_at_a_time(mirroring());
  const std::filesystem::path copy = audit_folder(state_root) / Log::remote(mirror_name(host)).file;
  const std::string host_text(host);

  std::uint64_t after = last_seq(read_all(copy));
  bool started_over = false;
  for (int pages = 0; pages < kMirrorMaxPages; ++pages) {
    auto page = read_page(after, kMirrorPageSize);
    if (!page) return;
    // With a copy ending at seq 8 and a host whose last is 2, the copy is renamed and this page
    // dropped, since it was asked for after 8; the next one is asked for after 0.
    if (page->last < after && !started_over) {
      std::filesystem::path aside = copy;
      // Gives names such as "box-0a1b2c3d.1700000000000.old", which logs() doesn't list because
      // the extension isn't ".jsonl".
      aside.replace_extension(fmt::format("{}.old", now_ms()));
      std::error_code error;
      std::filesystem::rename(copy, aside, error);
      if (error) {
        diag::warn(kTarget, "old audit copy not kept", {{"error", error}, {"host", host_text}});
        return;
      }
      started_over = true;
      after = 0;
      continue;
    }

    std::string kept;
    std::uint64_t seen = after;
    for (const std::string& record : page->records) {
      // A record without a seq reads as 0, which is never new.
      const std::uint64_t seq = last_seq(record);
      if (seq <= seen) continue;
      seen = seq;
      if (!kept.empty()) kept += '\n';
      kept += record;
    }
    // Without this, a page with nothing new would be asked for again from the same seq.
    if (kept.empty()) return;
    kept += '\n';

    if (auto made = sys::make_folders(copy.parent_path(), sys::kPrivateFolderMode); !made) {
      diag::warn(kTarget, "audit copy not written", {{"error", made.error().text()}, {"host", host_text}});
      return;
    }
    if (auto written = append_all(copy, kept); !written) {
      diag::warn(kTarget, "audit copy not written", {{"error", written.error()}, {"host", host_text}});
      return;
    }
    after = last_seq(kept);
    // A page ending at 3 when the host has 5 leads to another request, after 3.
    if (after >= page->last) return;
  }
}

}  // namespace audit
