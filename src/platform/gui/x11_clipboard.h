// Reads the X11 clipboard on a connection of its own: text of any size (the
// owner hands large texts over in pieces, the incremental transfer, which
// SDL does not read), file lists and pictures (SDL offers only text). Used
// by the SDL platform when it runs on X11.
//
//   auto clipboard = X11Clipboard::open();
//   auto text = clipboard->read_text();          // std::expected<std::string, TextMiss>
//   if (!text && text.error() == TextMiss::OwnedHere) ...;   // SDL has the text itself
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/platform.h"

struct SDL_Window;

namespace gui {

// The limits of one text read. The UI waits while it runs, so an owner that
// stops answering is given up on after `step`, and every read ends within
// `whole`.
struct TextReadLimits {
  // For each answer of the owner: the first, and each piece of a large text.
  std::chrono::milliseconds step{1000};
  std::chrono::milliseconds whole{5000};
  // A larger text is refused whole rather than pasted cut short.
  std::size_t max_bytes = 64u << 20;
};

// Why a text read gave no text.
enum class TextMiss {
  NoOwner,    // nobody holds the clipboard
  NoText,     // its owner offers no text
  OwnedHere,  // this program's SDL holds it (see note_own_text)
  Failed,     // the owner did not answer in time, stopped halfway or sent too much
};

class X11Clipboard {
 public:
  // Opens its own connection to the display; nothing when there is none.
  static std::unique_ptr<X11Clipboard> open(const char* display_name = nullptr);
  ~X11Clipboard();
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // The clipboard's text as UTF-8: asked for as UTF8_STRING, else STRING
  // (Latin-1) or TEXT, whichever the owner offers first.
  std::expected<std::string, TextMiss> read_text(const TextReadLimits& limits = {});

  // The program has just set the clipboard text through SDL, whose window
  // `window` is one of. SDL answers requests for its clipboard only while
  // its loop runs, which a read on the UI thread holds up; so while SDL
  // owns it, read_text answers OwnedHere and the text is taken from SDL.
  void note_own_text(SDL_Window* window);

  // The clipboard's file paths ("text/uri-list"), else (with `pictures`)
  // its first picture with the format; nothing when it holds neither or
  // the owner does not answer within the time limit.
  std::optional<ClipboardItem> read_rich(std::chrono::milliseconds limit = std::chrono::milliseconds(250),
                                         bool pictures = true);

 private:
  X11Clipboard() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Where the pointer is in an SDL window on X11, asked of the X server: SDL
// sees no motion while another program drags files over the window, and
// its record of where the window stands can be old. None off X11.
std::optional<Point> x11_pointer_in(SDL_Window* window);

// "file:///a%20b" lines to paths; other schemes and comments are skipped.
std::vector<std::string> parse_uri_list(std::string_view text);

}  // namespace gui
