/*
 * Fetches a release file over HTTP into a temporary file and gives it its final name once size and
 * digest agree. The request is checked before anything touches the disk, then each piece received
 * is written, hashed, counted and reported in turn. The receiving callback can only answer go on
 * or end, so it leaves its reason in local variables that are examined after the request returns.
 * The order of those checks decides which error the user reads.
 */
#include "installer/download.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "account/client.h"  // status_text
#include "platform/hash/sha256.h"
#include "platform/http/address.h"
#include "platform/http/client.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/folders.h"
#include "platform/sys/thread_set.h"
#include "platform/text/hex.h"

namespace installer {
namespace {

// Setting up the connection; then a download that moves less than a byte a
// second for a minute has stalled. A large file on a slow line takes as
// long as it takes.
constexpr std::chrono::milliseconds kConnectLimit{20'000};
constexpr std::chrono::seconds kStallLimit{60};
constexpr std::uint32_t kMaxRedirects = 10;

// Joins the path concerned to a system error, which by itself does not say which file it is about.
DownloadError on_path(const std::filesystem::path& path, const sys::Error& error) {
  return DownloadError::disk(path.string(), error.message());
}

}  // namespace

std::string DownloadError::text() const {
  switch (kind_) {
    case Kind::NotHttps:
      return "the download address is neither https nor on this computer";
    case Kind::NoDigest:
      return "the release names no valid SHA-256 digest";
    case Kind::NoName:
      return "the download has no usable file name";
    case Kind::Disk:
      return fmt::format("{}: {}", path_, detail_);
    case Kind::TooLarge:
      return fmt::format("the download is larger than the {} bytes announced", expected_);
    case Kind::Failed:
      return fmt::format("the download failed: {}", detail_);
    case Kind::WrongSize:
      return fmt::format("the download has {} bytes instead of {}", got_, expected_);
    case Kind::Mismatch:
      return "the download does not match its SHA-256 digest";
    case Kind::Stopped:
      return "the download was stopped";
  }
  // Reached only if kind_ holds no listed value; the switch has no default, so a compiler can warn
  // about a kind left out.
  return detail_;
}

bool valid_sha256(std::string_view digest) {
  // Capital digits are refused because the digest is later compared as text with the computed one.
  if (digest.size() != 64) return false;
  for (char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::expected<std::filesystem::path, DownloadError> download(const Download& what, const Progress& progress) {
  using Kind = DownloadError::Kind;
  if (!what.url.starts_with("https://") && !http::loopback_http(what.url)) {
    return std::unexpected(DownloadError(Kind::NotHttps));
  }
  if (!valid_sha256(what.sha256)) return std::unexpected(DownloadError(Kind::NoDigest));
  // Keeps the file directly inside the folder: "../Korvale" fails on the slash, and ".." or a
  // hidden name on the leading dot.
  if (what.name.empty() || what.name.find('/') != std::string::npos || what.name.starts_with('.')) {
    return std::unexpected(DownloadError(Kind::NoName));
  }
  // The download waits in the data folder, its user's alone until the
  // install copies it out with the mode a program needs.
  if (auto made = sys::make_folders(what.folder, sys::kPrivateFolderMode); !made) {
    return std::unexpected(DownloadError::disk(what.folder.string(), made.error().text()));
  }

  // Under a hidden temporary name until it matches; dropped on any refusal.
  const std::filesystem::path final_path = what.folder / what.name;
  auto file = sys::AtomicStream::open(final_path, {.mode = sys::kPrivateMode});
  if (!file) return std::unexpected(on_path(final_path, file.error()));
  hash::Sha256 digest;
  std::uint64_t done = 0;
  std::optional<sys::Error> write_failed;
  bool stopped = false;
  const http::Options options{
      .user_agent = what.user_agent,
      .connect_limit = kConnectLimit,
      .stall_limit = kStallLimit,
      .body_cap = what.size,
      // A release host may send the file from elsewhere, but only over https.
      .max_redirects = kMaxRedirects,
      .addresses = {.plain_http_to_this_computer = true, .redirects_https_only = true},
      .body_sink =
          [&](std::string_view piece) {
            // A wait of 0 only asks whether the stop has been signalled, so a piece is not held up
            // by the check.
            if (what.stop_fd >= 0 && sys::stop_within(what.stop_fd, std::chrono::milliseconds(0))) {
              stopped = true;
              return false;
            }
            // Written first, so the digest and the count cover only bytes the file accepted.
            if (auto written = file->append(piece); !written) {
              write_failed = written.error();
              return false;
            }
            digest.update(piece);
            done += piece.size();
            if (progress) progress(done, what.size);
            return true;
          },
  };
  auto answer = http::perform({"GET", what.url, {}, {}}, options);
  const bool success = answer && answer->status >= 200 && answer->status <= 299;
  // Asked before the size comparison below, since a body cut off at the cap would otherwise be
  // judged by the bytes that did arrive.
  if (success && answer->body_too_large) {
    return std::unexpected(DownloadError::too_large(what.size));
  }
  // An end brought about by the callback is named by its own cause, before the state of the answer
  // is considered.
  if (stopped) return std::unexpected(DownloadError(DownloadError::Kind::Stopped));
  // A failed write names the temporary file, the one being written; a failed commit below names
  // the final path.
  if (write_failed) return std::unexpected(on_path(file->temporary(), *write_failed));
  if (!answer) return std::unexpected(DownloadError::failed(answer.error().cause()));
  if (!success) return std::unexpected(DownloadError::failed(account::status_text(answer->status)));
  // Size goes before digest, so a short file is reported with its numbers: 1000 bytes instead of
  // 300004, rather than as a mismatch.
  if (done != what.size) return std::unexpected(DownloadError::wrong_size(done, what.size));
  if (text::to_hex(digest.finish()) != what.sha256) return std::unexpected(DownloadError(Kind::Mismatch));
  // The last step, because it makes the file visible under its final name. Each return above
  // leaves without it.
  if (auto kept = file->commit(); !kept) return std::unexpected(on_path(final_path, kept.error()));
  return final_path;
}

}  // namespace installer
