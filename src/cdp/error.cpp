/*
 * Turns an error's kind and text into one message for display, adding words around the text only
 * for some kinds.
 */
#include "cdp/error.h"

#include <fmt/core.h>

namespace cdp {

std::string CdpError::display() const {
  switch (kind) {
    case Kind::NoBrowser: return "no Chrome or Edge was found; install one, or set KORVALE_BROWSER to its path";
    case Kind::Launch: return fmt::format("the browser did not start: {}", text);
    case Kind::Connection: return fmt::format("the browser connection failed: {}", text);
    case Kind::Protocol: return text;
    case Kind::Script: return fmt::format("the page threw: {}", text);
    case Kind::NoElement: return fmt::format("no element matches {}", text);
    case Kind::Refused: return text;
    // Connection::receive() leaves the text empty, so a caller has to supply what timed out for
    // this to read as a sentence.
    case Kind::Timeout: return fmt::format("{} timed out", text);
    case Kind::Unloaded: return text;
  }
  return text;
}

}  // namespace cdp
