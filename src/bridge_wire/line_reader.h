#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Cuts the bytes of one connection into lines, without touching a socket:
// the transport feeds what it reads (through its own small buffer) and takes
// lines out one at a time, so one connection carries several requests in
// turn. A line ends with its newline, or is cut off at `limit` bytes; the
// bytes after a newline stay for the next line. A transport that reads no
// more than room() at a time holds at most `limit` bytes per connection, and
// the buffer that a long line needed is given back once the line is out.
namespace bridge_wire {

class LineReader {
 public:
  explicit LineReader(size_t limit) : limit_(limit) {}

  void feed(std::string_view bytes) { pending_.append(bytes); }

  // The next line: up to and including its newline, or `limit` bytes that
  // hold none (a line cut off at the limit, which never decodes). None
  // while more bytes are needed.
  std::optional<std::string> next_line();

  // At the end of the input: the bytes left, a line without its newline,
  // or none when nothing is left.
  std::optional<std::string> finish();

  // Bytes fed and not yet taken out as lines.
  size_t pending() const { return pending_.size(); }
  // Bytes the line being read may still take before it is cut off.
  size_t room() const { return pending_.size() >= limit_ ? 0 : limit_ - pending_.size(); }

 private:
  size_t limit_;
  std::string pending_;
  size_t scanned_ = 0;  // bytes of pending_ known to hold no newline
};

}  // namespace bridge_wire
