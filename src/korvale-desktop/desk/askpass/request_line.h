#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one request line an askpass connection brings: gathered chunk by
// chunk, ended by the first line feed or cut at 16384 bytes, whichever
// comes first, so that a caller cannot make the broker hold more.
//
//   RequestLine line;
//   while (!line.feed(chunk)) chunk = next chunk;   // or the caller hung up
//   parse_request(line.text());
namespace korvale_desktop::desk::askpass {

inline constexpr size_t kRequestBytes = 16384;
inline constexpr size_t kReadChunk = 8192;

class RequestLine {
 public:
  // Adds what the connection gave; true once the line is complete (its
  // line feed arrived or it reached the cut). Bytes after it are dropped.
  bool feed(std::string_view chunk);
  bool complete() const { return complete_; }
  // The line with its line feed, or what came before the caller stopped.
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool complete_ = false;
};

}  // namespace korvale_desktop::desk::askpass
