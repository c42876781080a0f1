#include "pty/error.h"

namespace pty {

std::string PtyError::text() const {
  switch (kind) {
    case Kind::Open:
      return "failed to open a native PTY: " + cause.text();
    case Kind::Spawn:
      return "failed to spawn command " + command + ": " + cause.text();
    case Kind::QueueFull:
      return "PTY input queue is full";
    case Kind::NotRunning:
      return "PTY session is not running";
    case Kind::Io:
      break;
  }
  return "PTY i/o failed: " + cause.text();
}

}  // namespace pty
