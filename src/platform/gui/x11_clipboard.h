// Reads file lists and pictures from the X11 clipboard, which SDL only
// offers as text. Used by the SDL platform when it runs on X11.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/platform.h"

namespace gui {

class X11Clipboard {
 public:
  // Opens its own connection to the display; nothing when there is none.
  static std::unique_ptr<X11Clipboard> open(const char* display_name = nullptr);
  ~X11Clipboard();
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // The clipboard's file paths ("text/uri-list"), else its first picture
  // with the format; nothing when it holds neither or the owner does not
  // answer within the time limit.
  std::optional<ClipboardItem> read_rich(std::chrono::milliseconds limit = std::chrono::milliseconds(250));

 private:
  X11Clipboard() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "file:///a%20b" lines to paths; other schemes and comments are skipped.
std::vector<std::string> parse_uri_list(std::string_view text);

}  // namespace gui
