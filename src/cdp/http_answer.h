#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cdp/error.h"

// The answer to the one HTTP request the client makes (GET /json/version),
// read as the bytes arrive. The head ends at the first empty line; its only
// use is Content-Length (matched without regard to case; a later one wins).
// Without one the body is empty. The body is capped at 16 MiB and must be
// UTF-8 text.
namespace cdp::http {

inline constexpr std::size_t kMaxBody = 16u * 1024 * 1024;
// A head longer than this is no DevTools answer.
inline constexpr std::size_t kMaxHead = 64u * 1024;

class AnswerReader {
 public:
  // Takes the next bytes; the head's size is checked here.
  Result<void> feed(std::string_view bytes);
  // The whole body is in (nothing more is read).
  bool done() const { return in_body_ && body_.size() >= length_; }
  // The body, or why there is none: the stream ended early (Connection) or
  // the body is not text (Protocol).
  Result<std::string> finish();

 private:
  void head_line(std::string_view line);

  std::string head_;
  std::string body_;
  std::size_t head_size_ = 0;
  std::size_t length_ = 0;
  bool in_body_ = false;
};

}  // namespace cdp::http
