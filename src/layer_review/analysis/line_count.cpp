/*
 * Counts text lines in a stream while checking that the bytes are UTF-8. The file reader opens and
 * checks the file, then passes each block to one counter, whose state carries over between blocks.
 * The total is valid only once finish() has seen that no character is left open.
 */
#include "layer_review/analysis/line_count.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>

#include "platform/sys/fd.h"
#include "platform/text/utf8.h"

namespace layer_review::line_count {

void LineCounter::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  any_ = true;
  ends_in_newline_ = bytes.back() == '\n';
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (need_ > 0) {
      // Only the byte right after the lead can have a narrowed range, such as 80 to 9F after ED,
      // which shuts out surrogates. Later ones take 80 to BF.
      if (b < lo_ || b > hi_) broken_ = true;
      --need_;
      lo_ = 0x80;
      hi_ = 0xBF;
      continue;
    }
    if (b == '\n') {
      ++newlines_;
      continue;
    }
    if (b < 0x80) continue;
    const text::Lead lead = text::lead_of(b);
    if (lead.need == 0) {
      broken_ = true;
      continue;
    }
    need_ = lead.need;
    lo_ = lead.lo;
    hi_ = lead.hi;
  }
}

std::uint32_t LineCounter::finish() const {
  if (broken_ || need_ > 0 || !any_) return 0;
  // "a\nb" has one newline and an open last line, so 2.
  const std::uint64_t lines = newlines_ + (ends_in_newline_ ? 0 : 1);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(lines, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t count_file_lines(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO or a device must not wait for a writer or
  // the hardware; only a regular file is then read at all.
  sys::Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return 0;
  struct stat status {};
  // The check runs on the open descriptor, so it describes the very file that is read.
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  LineCounter counter;
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // A failed read gives 0, not the partial count.
    if (got < 0) return 0;
    if (got == 0) break;
    counter.feed(std::string_view(buffer.data(), static_cast<size_t>(got)));
  }
  return counter.finish();
}

}  // namespace layer_review::line_count
