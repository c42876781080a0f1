#include "installer/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "account/addresses.h"
#include "account/client.h"  // status_text
#include "platform/hash/sha256.h"
#include "platform/sys/folders.h"
#include "platform/text/hex.h"

namespace installer {
namespace {

// A download that moves less than this for a minute has stalled.
constexpr long kLowSpeedBytes = 1;
constexpr long kLowSpeedSeconds = 60;

struct Writing {
  int fd = -1;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  hash::Sha256 digest;
  const Progress* progress = nullptr;
  int write_errno = 0;
  bool too_long = false;
  long status = 0;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* w = static_cast<Writing*>(user);
  const size_t n = size * count;
  // Only a 2xx body is the file; an error page is read and dropped.
  if (w->status == 0) {
    // libcurl calls this only after the headers, so the status is known.
    return n;
  }
  if (w->done + n > w->total) {
    w->too_long = true;
    return 0;  // stops the transfer
  }
  for (size_t off = 0; off < n;) {
    const ssize_t wrote = ::write(w->fd, data + off, n - off);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      w->write_errno = errno;
      return 0;
    }
    off += static_cast<size_t>(wrote);
  }
  w->digest.update(std::string_view(data, n));
  w->done += n;
  if (w->progress != nullptr && *w->progress) (*w->progress)(w->done, w->total);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* w = static_cast<Writing*>(user);
  const std::string_view line(data, size * count);
  // "HTTP/1.1 200 OK": the status of the answer whose body follows.
  if (line.starts_with("HTTP/")) {
    const size_t space = line.find(' ');
    long status = 0;
    if (space != std::string_view::npos) {
      for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) status = status * 10 + (line[i] - '0');
    }
    w->status = (status >= 200 && status <= 299) ? status : 0;
  }
  return size * count;
}

std::string system_text(int code) { return std::error_code(code, std::generic_category()).message(); }

struct Unlink {
  std::filesystem::path path;
  bool keep = false;
  ~Unlink() {
    if (!keep) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  }
};

}  // namespace

bool valid_sha256(std::string_view digest) {
  if (digest.size() != 64) return false;
  for (char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::expected<std::filesystem::path, std::string> download(const Download& what, const Progress& progress) {
  if (!what.url.starts_with("https://") && !account::loopback_http(what.url)) {
    return std::unexpected(std::string("the download address is neither https nor on this computer"));
  }
  if (!valid_sha256(what.sha256)) return std::unexpected(std::string("the release names no valid SHA-256 digest"));
  if (what.name.empty() || what.name.find('/') != std::string::npos || what.name.starts_with('.')) {
    return std::unexpected(std::string("the download has no usable file name"));
  }
  // The download waits in the data folder, its user's alone until the
  // install copies it out with the mode a program needs.
  if (auto made = sys::make_folders(what.folder, sys::kPrivateFolderMode); !made) {
    return std::unexpected(fmt::format("{}: {}", what.folder.string(), made.error().text()));
  }

  const std::filesystem::path part = what.folder / fmt::format(".{}.part", what.name);
  const std::filesystem::path final_path = what.folder / what.name;
  Unlink cleanup{part};
  Writing w;
  w.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (w.fd < 0) return std::unexpected(fmt::format("{}: {}", part.string(), system_text(errno)));
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_fd{w.fd};
  w.total = what.size;
  w.progress = &progress;

  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("the HTTP client could not be started"));
  char error[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, what.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, what.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A release host may send the file from elsewhere, but only over https.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 20'000L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &w);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &w);
  const CURLcode code = curl_easy_perform(h);
  if (w.too_long) return std::unexpected(fmt::format("the download is larger than the {} bytes announced", what.size));
  if (w.write_errno != 0) return std::unexpected(fmt::format("{}: {}", part.string(), system_text(w.write_errno)));
  if (code != CURLE_OK) {
    return std::unexpected(fmt::format("the download failed: {}", error[0] != '\0' ? error : curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return std::unexpected(fmt::format("the download failed: {}", account::status_text(status)));
  }
  if (w.done != what.size) {
    return std::unexpected(fmt::format("the download has {} bytes instead of {}", w.done, what.size));
  }
  if (text::to_hex(w.digest.finish()) != what.sha256) {
    return std::unexpected(std::string("the download does not match its SHA-256 digest"));
  }
  if (::fsync(w.fd) != 0) return std::unexpected(fmt::format("{}: {}", part.string(), system_text(errno)));
  if (::rename(part.c_str(), final_path.c_str()) != 0) {
    return std::unexpected(fmt::format("{}: {}", final_path.string(), system_text(errno)));
  }
  cleanup.keep = true;
  return final_path;
}

}  // namespace installer
