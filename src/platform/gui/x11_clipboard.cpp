#include "platform/gui/x11_clipboard.h"

#include <poll.h>

#include <cstring>

// Last: Xlib's macros clash with C++ names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace gui {

std::vector<std::string> parse_uri_list(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (!line.starts_with("file://")) continue;
    line.remove_prefix(7);
    // "file://host/path": only local files (empty host or localhost).
    size_t slash = line.find('/');
    if (slash == std::string_view::npos) continue;
    std::string_view host = line.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    line.remove_prefix(slash);
    std::string path;
    bool bad = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '%' && i + 2 < line.size()) {
        auto hex = [](char c) {
          if (c >= '0' && c <= '9') return c - '0';
          if (c >= 'a' && c <= 'f') return c - 'a' + 10;
          if (c >= 'A' && c <= 'F') return c - 'A' + 10;
          return -1;
        };
        int hi = hex(line[i + 1]), lo = hex(line[i + 2]);
        if (hi < 0 || lo < 0) {
          bad = true;
          break;
        }
        char c = static_cast<char>(hi * 16 + lo);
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

struct X11Clipboard::Impl {
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard, targets, property, incr, uri_list;

  ~Impl() {
    if (display) {
      if (window) XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }

  // Waits for an event of the given type on our window until the deadline.
  bool wait_for(int type, XEvent& out, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      while (XPending(display)) {
        XNextEvent(display, &out);
        if (out.type == type && out.xany.window == window) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    }
  }

  // Reads our property (all of it), following the INCR protocol for large
  // transfers.
  std::optional<std::vector<unsigned char>> read_property(Atom* type_out,
                                                          std::chrono::steady_clock::time_point deadline) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success) {
      return std::nullopt;
    }
    if (type_out) *type_out = type;
    std::vector<unsigned char> out;
    if (type == incr) {
      if (data) XFree(data);
      // Chunks arrive as new values of the property; a zero-length one ends.
      for (;;) {
        XEvent ev;
        bool got = false;
        while (!got) {
          if (!wait_for(PropertyNotify, ev, deadline)) return std::nullopt;
          got = ev.xproperty.atom == property && ev.xproperty.state == PropertyNewValue;
        }
        unsigned char* chunk = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &type, &format, &items,
                               &after, &chunk) != Success) {
          return std::nullopt;
        }
        size_t bytes = items * static_cast<size_t>(format == 32 ? sizeof(long) : format / 8);
        if (chunk) {
          out.insert(out.end(), chunk, chunk + bytes);
          XFree(chunk);
        }
        if (bytes == 0) break;
        if (out.size() > (64u << 20)) return std::nullopt;  // refuse absurd transfers
      }
      if (type_out) *type_out = type;
      return out;
    }
    size_t bytes = items * static_cast<size_t>(format == 32 ? sizeof(long) : format / 8);
    if (data) {
      out.assign(data, data + bytes);
      XFree(data);
    }
    return out;
  }

  std::optional<std::vector<unsigned char>> convert(Atom target, Atom* type_out,
                                                    std::chrono::steady_clock::time_point deadline) {
    XDeleteProperty(display, window, property);
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XFlush(display);
    XEvent ev;
    if (!wait_for(SelectionNotify, ev, deadline)) return std::nullopt;
    if (ev.xselection.property == None) return std::nullopt;
    return read_property(type_out, deadline);
  }
};

std::unique_ptr<X11Clipboard> X11Clipboard::open(const char* display_name) {
  Display* d = XOpenDisplay(display_name);
  if (!d) return nullptr;
  auto c = std::unique_ptr<X11Clipboard>(new X11Clipboard());
  c->impl_ = std::make_unique<Impl>();
  Impl& i = *c->impl_;
  i.display = d;
  i.window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, i.window, PropertyChangeMask);
  i.clipboard = XInternAtom(d, "CLIPBOARD", False);
  i.targets = XInternAtom(d, "TARGETS", False);
  i.property = XInternAtom(d, "KORVALE_CLIPBOARD", False);
  i.incr = XInternAtom(d, "INCR", False);
  i.uri_list = XInternAtom(d, "text/uri-list", False);
  return c;
}

X11Clipboard::~X11Clipboard() = default;

std::optional<ClipboardItem> X11Clipboard::read_rich(std::chrono::milliseconds limit) {
  Impl& i = *impl_;
  if (XGetSelectionOwner(i.display, i.clipboard) == None) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + limit;
  Atom type = 0;
  auto list = i.convert(i.targets, &type, deadline);
  if (!list || type != XA_ATOM) return std::nullopt;
  std::vector<Atom> offered(list->size() / sizeof(Atom));
  std::memcpy(offered.data(), list->data(), offered.size() * sizeof(Atom));
  auto name_of = [&](Atom a) {
    char* n = XGetAtomName(i.display, a);
    std::string s = n ? n : "";
    if (n) XFree(n);
    return s;
  };
  for (Atom a : offered) {
    if (a != i.uri_list) continue;
    auto bytes = i.convert(a, nullptr, deadline);
    if (!bytes) break;
    auto paths = parse_uri_list(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (paths.empty()) break;
    ClipboardItem item;
    item.paths = std::move(paths);
    return item;
  }
  static const std::pair<const char*, ImageFormat> kFormats[] = {{"image/png", ImageFormat::Png},
                                                                 {"image/jpeg", ImageFormat::Jpeg},
                                                                 {"image/webp", ImageFormat::Webp},
                                                                 {"image/gif", ImageFormat::Gif},
                                                                 {"image/svg+xml", ImageFormat::Svg}};
  for (Atom a : offered) {
    std::string name = name_of(a);
    if (!name.starts_with("image/")) continue;
    ImageFormat format = ImageFormat::Other;
    for (auto& [n, f] : kFormats) {
      if (name == n) format = f;
    }
    auto bytes = i.convert(a, nullptr, deadline);
    if (!bytes || bytes->empty()) return std::nullopt;
    ClipboardItem item;
    item.image = std::pair{format, std::move(*bytes)};
    return item;
  }
  return std::nullopt;
}

}  // namespace gui
