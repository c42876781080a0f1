#pragma once

#include <string>
#include <string_view>

#include "platform/sys/fd.h"

namespace sys {

struct Pipe {
  Fd read_end;
  Fd write_end;
};

// A close-on-exec pipe.
Result<Pipe> make_pipe();

// Reads until end of file. Retries EINTR; a non-blocking descriptor that has
// nothing to read yet fails with EAGAIN.
Result<std::string> read_all(int fd);

// Writes everything, retrying EINTR and short writes. A reader that went
// away gives EPIPE as an error; the process is not killed by SIGPIPE.
Result<void> write_all(int fd, std::string_view data);

}  // namespace sys
