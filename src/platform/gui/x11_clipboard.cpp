/*
 * Reads the X11 clipboard by asking its current owner to convert it and waiting, with deadlines,
 * for the answer to land in a property on a hidden window. The text and rich reads first ask for
 * the list of offered forms, then request the ones they can use, all through one conversion
 * routine that also joins answers sent in pieces. Failures split into a refusal, after which
 * another form can be tried, and a broken transfer, which replaces the window. Reads run one at a
 * time on the calling thread, since they share that window, its property and the event queue.
 */
#include "platform/gui/x11_clipboard.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

#include <SDL_syswm.h>

#include "platform/text/hex.h"

// Last: Xlib's macros clash with C++ names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gui {

std::vector<std::string> parse_uri_list(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // The list format ends lines with CRLF; a bare LF is accepted too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (!line.starts_with("file://")) continue;
    line.remove_prefix(7);
    // "file://host/path": only local files (empty host or localhost).
    size_t slash = line.find('/');
    // With no slash after the host there is no path to take.
    if (slash == std::string_view::npos) continue;
    std::string_view host = line.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    line.remove_prefix(slash);
    std::string path;
    bool bad = false;
    for (size_t i = 0; i < line.size(); ++i) {
      // Both digits must lie inside the line: "%4" at the very end falls to the branch below and
      // drops the line.
      if (line[i] == '%' && i + 2 < line.size()) {
        int hi = ::text::hex_value(line[i + 1]), lo = ::text::hex_value(line[i + 2]);
        if (hi < 0 || lo < 0) {
          bad = true;
          break;
        }
        char c = static_cast<char>(hi * 16 + lo);
        // An encoded NUL would cut the path short in any call that takes a C string, so the line
        // is dropped.
        if (c == '\0') {
          bad = true;
          break;
        }
        path += c;
        i += 2;
      } else if (line[i] == '%') {
        bad = true;
        break;
      } else {
        path += line[i];
      }
    }
    if (!bad && !path.empty()) out.push_back(std::move(path));
  }
  return out;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// The bytes of a property of that format as Xlib hands them out (format 32
// comes as longs).
size_t property_bytes(unsigned long items, int format) {
  // Where long has 8 bytes, 3 items of format 32 take 24 bytes here, not 12. Format 0, a property
  // that does not exist, gives 0.
  return items * (format == 32 ? sizeof(long) : static_cast<size_t>(format / 8));
}

// Latin-1 codes equal the first 256 Unicode code points, so two bytes are enough: 0xE9 becomes
// 0xC3 0xA9.
std::string latin1_to_utf8(const std::vector<unsigned char>& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

// Owns the connection and the window that receives answers. The atoms are interned once in open()
// and stay valid for as long as the connection.
struct X11Clipboard::Impl {
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard, targets, property, incr, uri_list, utf8_string, text, compound_text;
  // SDL's clipboard window, as its connection saw the owner after the
  // program last set the text.
  Window own_owner = 0;

  // A property's value as read.
  struct Property {
    Atom type = 0;
    int format = 0;
    std::vector<unsigned char> bytes;
  };
  enum class Miss {
    Refused,  // the owner cannot give that form
    Failed,   // no answer in time, stopped halfway, or too much
  };
  struct Limits {
    std::chrono::milliseconds step;
    SteadyClock::time_point whole;
    size_t max_bytes;
    // The wait for one answer, cut off by the end of the whole read: with a step of 1000 ms and a
    // whole of 5000 ms, a wait begun at 4500 ms ends at 5000 ms.
    SteadyClock::time_point next_deadline() const { return std::min(SteadyClock::now() + step, whole); }
  };

  ~Impl() {
    if (display) {
      // The window goes first, as destroying it needs the open connection.
      if (window) XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }

  void make_window() {
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Without this mask the server reports no property changes, and convert() would never see the
    // pieces of a large answer. SelectionNotify arrives without being selected.
    XSelectInput(display, window, PropertyChangeMask);
  }

  // After a transfer given up on, the owner may still write pieces to our
  // property: on a new window they cannot be taken for the next answer.
  Miss give_up() {
    XDestroyWindow(display, window);
    make_window();
    // Waits until the server has handled both requests and discards the events queued so far,
    // among them those of the old window.
    XSync(display, True);
    return Miss::Failed;
  }

  // Waits for an event on our window that `wanted` accepts, until the
  // deadline; other events are dropped.
  template <typename Wanted>
  bool wait_for(Wanted wanted, XEvent& out, SteadyClock::time_point deadline) {
    for (;;) {
      // The queue is emptied before polling: events Xlib has already read no longer make the
      // socket readable, so poll() would sleep over them. XPending also flushes requests still in
      // the output buffer.
      while (XPending(display)) {
        XNextEvent(display, &out);
        if (out.xany.window == window && wanted(out)) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return false;
      // The remaining time was rounded down to whole milliseconds; the added one keeps poll() from
      // waking just short of the deadline.
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    }
  }

  // Takes our property's whole value off the window.
  std::optional<Property> take_property() {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so this asks for just under 2 GiB. The True deletes the
    // property once it is read to its end, which is also the owner's signal to send the next
    // piece.
    if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success) {
      return std::nullopt;
    }
    Property out{type, format, {}};
    if (data) {
      out.bytes.assign(data, data + property_bytes(items, format));
      XFree(data);
    }
    return out;
  }

  // Asks the owner for the clipboard as `target` and reads the answer,
  // following the incremental transfer: the owner first sets an INCR
  // property, then each piece once we deleted the one before, and an empty
  // piece at the end.
  std::expected<Property, Miss> convert(Atom target, const Limits& limits) {
    // Removes what an earlier answer may have left, so that it cannot be read as this one.
    XDeleteProperty(display, window, property);
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XFlush(display);
    XEvent ev;
    // Comparing the target skips a late answer to a request for another form.
    auto answered = [&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.target == target; };
    if (!wait_for(answered, ev, limits.next_deadline())) return std::unexpected(give_up());
    if (ev.xselection.property == None) return std::unexpected(Miss::Refused);
    // Taking the INCR property off the window asks for the first piece.
    auto first = take_property();
    if (!first) return std::unexpected(give_up());
    if (first->type != incr) {
      // The transfer is already complete here, so the window can stay; only an owner with more to
      // send calls for give_up().
      if (first->bytes.size() > limits.max_bytes) return std::unexpected(Miss::Failed);
      return std::move(*first);
    }
    Property out;
    auto piece_set = [&](const XEvent& e) {
      // Our own deletions raise PropertyNotify as well, with state PropertyDelete, and must not
      // count as a piece. The event for the INCR property itself came before SelectionNotify and
      // was dropped in that wait.
      return e.type == PropertyNotify && e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
    };
    for (;;) {
      if (!wait_for(piece_set, ev, limits.next_deadline())) return std::unexpected(give_up());
      auto piece = take_property();
      if (!piece) return std::unexpected(give_up());
      if (piece->bytes.empty()) return out;
      // The type and format come from the first piece, as the INCR property carried only its own
      // type.
      if (out.bytes.empty()) {
        out.type = piece->type;
        out.format = piece->format;
      }
      // Checked before appending, so the collected bytes never exceed the limit.
      if (out.bytes.size() + piece->bytes.size() > limits.max_bytes) return std::unexpected(give_up());
      out.bytes.insert(out.bytes.end(), piece->bytes.begin(), piece->bytes.end());
    }
  }

  // The text of an answer as UTF-8; nothing for a form that is no text.
  std::optional<std::string> as_utf8(const Property& got) {
    // The type the owner reports decides the decoding, not the one asked for: a request for TEXT
    // leaves the choice of encoding to the owner.
    if (got.format != 8) return std::nullopt;
    if (got.type == utf8_string) return std::string(got.bytes.begin(), got.bytes.end());
    if (got.type == XA_STRING) return latin1_to_utf8(got.bytes);
    if (got.type != compound_text) return std::nullopt;
    XTextProperty value{const_cast<unsigned char*>(got.bytes.data()), got.type, 8, got.bytes.size()};
    char** list = nullptr;
    int count = 0;
    // Negative results are errors; a positive one counts characters that could not be converted,
    // and that text is still used.
    if (Xutf8TextPropertyToTextList(display, &value, &list, &count) < Success || !list) return std::nullopt;
    std::string out;
    for (int k = 0; k < count; ++k) out += list[k];
    XFreeStringList(list);
    return out;
  }
};

std::unique_ptr<X11Clipboard> X11Clipboard::open(const char* display_name) {
  Display* d = XOpenDisplay(display_name);
  if (!d) return nullptr;
  auto c = std::unique_ptr<X11Clipboard>(new X11Clipboard());
  c->impl_ = std::make_unique<Impl>();
  Impl& i = *c->impl_;
  i.display = d;
  i.make_window();
  i.clipboard = XInternAtom(d, "CLIPBOARD", False);
  i.targets = XInternAtom(d, "TARGETS", False);
  i.property = XInternAtom(d, "KORVALE_CLIPBOARD", False);
  i.incr = XInternAtom(d, "INCR", False);
  i.uri_list = XInternAtom(d, "text/uri-list", False);
  i.utf8_string = XInternAtom(d, "UTF8_STRING", False);
  i.text = XInternAtom(d, "TEXT", False);
  i.compound_text = XInternAtom(d, "COMPOUND_TEXT", False);
  return c;
}

X11Clipboard::~X11Clipboard() = default;

void X11Clipboard::note_own_text(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL requires the version to be filled in before the call, to know the layout of the struct.
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  // On SDL's own connection the owner is asked after SDL's request to
  // become it, so the answer is SDL's window.
  Display* sdl = info.info.x11.display;
  // Window ids are the same on every connection to a server, so read_text can compare this one
  // with the owner it sees. Once another program takes the clipboard the ids differ, and nothing
  // needs resetting.
  impl_->own_owner = XGetSelectionOwner(sdl, XInternAtom(sdl, "CLIPBOARD", False));
}

std::optional<Point> x11_pointer_in(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  // False means the pointer is on another screen. Otherwise wx and wy count from the window's top
  // left corner and can be negative or beyond its size.
  if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rx, &ry, &wx, &wy, &mask)) {
    return std::nullopt;
  }
  return Point{static_cast<float>(wx), static_cast<float>(wy)};
}

std::expected<std::string, TextMiss> X11Clipboard::read_text(const TextReadLimits& limits) {
  Impl& i = *impl_;
  const Window owner = XGetSelectionOwner(i.display, i.clipboard);
  if (owner == None) return std::unexpected(TextMiss::NoOwner);
  if (owner == i.own_owner) return std::unexpected(TextMiss::OwnedHere);
  // One end time covers the list request and every form tried after it, so several slow answers
  // cannot add up past the whole limit.
  const Impl::Limits bounds{limits.step, SteadyClock::now() + limits.whole, limits.max_bytes};

  // The forms the owner lists; one that lists none is asked for each.
  std::vector<Atom> forms = {i.utf8_string, XA_STRING, i.text};
  auto listed = i.convert(i.targets, bounds);
  // A refused list is no failure: all three forms are then tried. An owner that did not answer is
  // not asked again, which would hold up the caller for another step.
  if (!listed && listed.error() == Impl::Miss::Failed) return std::unexpected(TextMiss::Failed);
  if (listed && listed->type == XA_ATOM && listed->format == 32) {
    std::vector<Atom> offered(listed->bytes.size() / sizeof(Atom));
    std::memcpy(offered.data(), listed->bytes.data(), offered.size() * sizeof(Atom));
    // Erasing keeps the order of preference: an owner listing STRING before UTF8_STRING is still
    // asked for UTF8_STRING first.
    std::erase_if(forms, [&](Atom form) { return std::ranges::find(offered, form) == offered.end(); });
  }
  for (Atom form : forms) {
    auto got = i.convert(form, bounds);
    if (!got && got.error() == Impl::Miss::Failed) return std::unexpected(TextMiss::Failed);
    if (!got) continue;
    // An answer of a type that cannot be decoded moves on to the next form, like a refusal.
    if (auto text = i.as_utf8(*got)) return std::move(*text);
  }
  return std::unexpected(TextMiss::NoText);
}

std::optional<ClipboardItem> X11Clipboard::read_rich(std::chrono::milliseconds limit, bool pictures) {
  Impl& i = *impl_;
  if (XGetSelectionOwner(i.display, i.clipboard) == None) return std::nullopt;
  // The limit serves both as step and as whole, so the list, the paths and the picture share it.
  const Impl::Limits bounds{limit, SteadyClock::now() + limit, 64u << 20};
  auto list = i.convert(i.targets, bounds);
  if (!list || list->type != XA_ATOM) return std::nullopt;
  std::vector<Atom> offered(list->bytes.size() / sizeof(Atom));
  std::memcpy(offered.data(), list->bytes.data(), offered.size() * sizeof(Atom));
  auto name_of = [&](Atom a) {
    char* n = XGetAtomName(i.display, a);
    std::string s = n ? n : "";
    if (n) XFree(n);
    return s;
  };
  for (Atom a : offered) {
    if (a != i.uri_list) continue;
    auto got = i.convert(a, bounds);
    if (!got) break;
    auto paths = parse_uri_list(std::string_view(reinterpret_cast<const char*>(got->bytes.data()), got->bytes.size()));
    // A list without a usable local path, such as one of web links only, falls through to the
    // pictures.
    if (paths.empty()) break;
    ClipboardItem item;
    item.paths = std::move(paths);
    return item;
  }
  if (!pictures) return std::nullopt;
  static const std::pair<const char*, ImageFormat> kFormats[] = {{"image/png", ImageFormat::Png},
                                                                 {"image/jpeg", ImageFormat::Jpeg},
                                                                 {"image/webp", ImageFormat::Webp},
                                                                 {"image/gif", ImageFormat::Gif},
                                                                 {"image/svg+xml", ImageFormat::Svg}};
  // The owner's order decides which picture is taken. An image type missing from the table is
  // still returned, as Other, and if the first one cannot be read no second is tried.
  for (Atom a : offered) {
    std::string name = name_of(a);
    if (!name.starts_with("image/")) continue;
    ImageFormat format = ImageFormat::Other;
    for (auto& [n, f] : kFormats) {
      if (name == n) format = f;
    }
    auto got = i.convert(a, bounds);
    if (!got || got->bytes.empty()) return std::nullopt;
    ClipboardItem item;
    item.image = std::pair{format, std::move(got->bytes)};
    return item;
  }
  return std::nullopt;
}

}  // namespace gui
