#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

// A release file streamed to disk: it is written under a hidden temporary
// name beside its final one, and takes the final name only once its size
// and SHA-256 match what the signed manifest promised. Nothing is read into
// memory whole, and a download that fails leaves no file under the final
// name.
//
//   auto file = installer::download({.url = a.url, .sha256 = a.sha256, .size = a.size,
//                                    .folder = state / "updates", .name = "Korvale-2.0.0.AppImage"},
//                                   [](std::uint64_t done, std::uint64_t total) { ... });
namespace installer {

struct Download {
  std::string url;     // https, or plain http to this computer
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t size = 0;
  std::filesystem::path folder;  // created when missing
  std::string name;              // the file's final name in it
  std::string user_agent = "korvale";
  // Once readable (its owner is ending), the download stops and fails
  // with "the download was stopped". -1: none.
  int stop_fd = -1;
};

using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Why a download was refused or failed; text() is what the user reads.
class DownloadError {
 public:
  enum class Kind : std::uint8_t {
    NotHttps,    // "the download address is neither https nor on this computer"
    NoDigest,    // "the release names no valid SHA-256 digest"
    NoName,      // "the download has no usable file name"
    Disk,        // "{path}: {detail}": the folder or the file could not be made or kept
    TooLarge,    // "the download is larger than the {expected} bytes announced"
    Failed,      // "the download failed: {detail}": no answer, or an answer that is no success
    WrongSize,   // "the download has {got} bytes instead of {expected}"
    Mismatch,    // "the download does not match its SHA-256 digest"
    Stopped,     // "the download was stopped": its owner is going
  };

  explicit DownloadError(Kind kind) : kind_(kind) {}
  static DownloadError disk(std::string path, std::string detail) {
    DownloadError e(Kind::Disk);
    e.path_ = std::move(path);
    e.detail_ = std::move(detail);
    return e;
  }
  static DownloadError too_large(std::uint64_t expected) {
    DownloadError e(Kind::TooLarge);
    e.expected_ = expected;
    return e;
  }
  static DownloadError failed(std::string detail) {
    DownloadError e(Kind::Failed);
    e.detail_ = std::move(detail);
    return e;
  }
  static DownloadError wrong_size(std::uint64_t got, std::uint64_t expected) {
    DownloadError e(Kind::WrongSize);
    e.got_ = got;
    e.expected_ = expected;
    return e;
  }

  Kind kind() const { return kind_; }
  std::string text() const;

  friend bool operator==(const DownloadError&, const DownloadError&) = default;

 private:
  Kind kind_;
  std::string path_;
  std::string detail_;
  std::uint64_t got_ = 0;
  std::uint64_t expected_ = 0;
};

// The downloaded file's path.
std::expected<std::filesystem::path, DownloadError> download(const Download& what, const Progress& progress = {});

// Whether `digest` is 64 lower-case hexadecimal digits.
bool valid_sha256(std::string_view digest);

}  // namespace installer
