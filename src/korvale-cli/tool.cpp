/*
 * Connects a Tool to the real process: for_process fills its hooks with loops over read and write
 * on the standard descriptors, and notice passes a prefixed line to whichever write_err hook is
 * installed. Standard input is taken whole, up to its end, and a failed read comes back as text
 * rather than as partial input.
 */
#include "korvale-cli/tool.h"

#include <errno.h>
#include <unistd.h>

#include "platform/sys/error.h"
#include "platform/sys/sigpipe_guard.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

namespace korvale_cli {
namespace {

bool write_fd(int fd, std::string_view bytes) {
  sys::SigpipeGuard guard;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (errno == EPIPE) guard.note_epipe();
      return false;  // nowhere left to say it
    }
    // A write may take only part of the bytes: if 4 of 10 go out, the loop goes on with the other
    // 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::expected<std::string, std::string> read_all_stdin() {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return std::unexpected(sys::Error::from_errno(errno).text());
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  // Checked only once everything is in, since a multi-byte character may be split between two
  // reads.
  if (!text::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace

void Tool::notice(std::string_view text) const {
  std::string line = "korvale: ";
  line += text;
  line += '\n';
  write_err(line);
}

Tool Tool::for_process(Environment env) {
  Tool tool;
  tool.env = std::move(env);
  tool.read_stdin = read_all_stdin;
  tool.write_err = [](std::string_view bytes) { (void)write_fd(STDERR_FILENO, bytes); };
  tool.write_out = [](std::string_view bytes) { return write_fd(STDOUT_FILENO, bytes); };
  tool.clock = &system_clock();
  tool.pid = static_cast<long>(::getpid());
  return tool;
}

}  // namespace korvale_cli
