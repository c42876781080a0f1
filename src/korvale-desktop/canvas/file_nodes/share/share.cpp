/*
 * Reads one shared item whole into memory, as a name and its bytes. read sends a path to
 * read_path, which checks the file both before and after opening it, and a clipboard picture to
 * read_image, which passes known formats through and has as_png re-encode the rest. Both routes
 * refuse content above files::shared::kMaxBytes. A file is named by its label, a picture by the
 * UTC time passed in.
 */
#include "korvale-desktop/canvas/file_nodes/share/share.h"

#include <fcntl.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>

#include <fmt/format.h>

#include "files/shared.h"
#include "korvale-desktop/desk/pictures/rgba.h"
#include "platform/errors/try.h"
#include "platform/sys/error.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

namespace korvale_desktop::canvas::share {
namespace {

std::string error_text(int code) { return sys::Error::from_errno(code).text(); }

// Closes the descriptor on every return path of read_path; a negative value, as from a failed
// open, is left alone. Don't copy it: both copies would close the same descriptor.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Error not_a_file(std::string message) { return {Error::Kind::NotAFile, std::move(message)}; }
Error too_large(std::string message) { return {Error::Kind::TooLarge, std::move(message)}; }

std::expected<Ready, Error> read_path(const std::filesystem::path& path, const std::string& label) {
  // Takes the code as an argument so that errno is read at the call, before building the message
  // can change it.
  const auto cant_read = [&](int code) {
    return std::unexpected(Error{Error::Kind::Unreadable, label + " can't be read: " + error_text(code)});
  };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return cant_read(errno);
  // A link would share whatever it points at, wherever that is.
  if (S_ISLNK(st.st_mode)) {
    return std::unexpected(not_a_file(label + " is a symbolic link; share the file it points to"));
  }
  if (S_ISDIR(st.st_mode)) return std::unexpected(not_a_file(label + " is a folder; share the files in it"));
  // O_NONBLOCK: a pipe or device named like a file must not hang the read.
  Fd file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) {
    // O_NOFOLLOW makes open fail with ELOOP when a link has taken the file's place since the lstat
    // above.
    if (errno == ELOOP) return std::unexpected(not_a_file(label + " is a symbolic link; share the file it points to"));
    return cant_read(errno);
  }
  // What was opened is what is judged: the path may have changed since.
  if (::fstat(file.fd, &st) != 0) return cant_read(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(not_a_file(label + " is a folder; share the files in it"));
  // Pipes end up here: with O_NONBLOCK, opening one for reading succeeds even when nobody writes
  // to it.
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_a_file(label + " can't be read: it is not a plain file"));
  // The limit is inclusive: exactly kMaxBytes passes, one byte more is refused.
  if (static_cast<std::uint64_t>(st.st_size) > files::shared::kMaxBytes) {
    return std::unexpected(too_large(label + " is larger than 50 MB"));
  }
  Ready ready{label, {}};
  // st_size sets only the capacity; the final length is what the reads deliver up to end of file.
  ready.bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65'536];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal arrived before any data was read, so nothing is lost by trying again.
      if (errno == EINTR) continue;
      return cant_read(errno);
    }
    if (n == 0) break;
    ready.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return ready;
}

// An empty result means the format is not kept, which sends read_image on to as_png.
std::string_view kept_extension(gui::ImageFormat format) {
  switch (format) {
    case gui::ImageFormat::Png: return "png";
    case gui::ImageFormat::Jpeg: return "jpg";
    case gui::ImageFormat::Webp: return "webp";
    case gui::ImageFormat::Gif: return "gif";
    case gui::ImageFormat::Svg: return "svg";
    case gui::ImageFormat::Other: break;
  }
  return {};
}

// Another format (BMP, TIFF...) as PNG bytes.
std::expected<std::string, Error> as_png(std::string_view bytes) {
  const auto cant_read = [](std::string_view why) {
    return std::unexpected(Error{Error::Kind::Unreadable, fmt::format("the screenshot can't be read: {}", why)});
  };
  auto decoded = desk::pictures::decode_rgba(bytes, [&](int width, int height) -> std::optional<std::string> {
    // Widened before multiplying, since int overflows at sizes such as 65536 × 65536 and this runs
    // before the side check.
    const std::uint64_t pixel_count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // Both limits are needed: 16384 × 16384 passes the sides but has four times kMaxPixels, while
    // 16384 × 4096 meets the limit exactly and passes.
    if (width > kMaxSide || height > kMaxSide || pixel_count > kMaxPixels) {
      return fmt::format("{} × {} pixels is too large", width, height);
    }
    // A header that claims far more pixels than the bytes could describe is
    // cut short or forged: the decoder would fill the missing rows with
    // nothing and spend seconds encoding them. Even run-length coding of
    // these formats stays well under 1024 pixels a byte.
    if (pixel_count > kFreePixels + 1024 * static_cast<std::uint64_t>(bytes.size())) {
      // A picture of 10,000 bytes may claim up to 4,194,304 + 10,240,000 = 14,434,304 pixels.
      return fmt::format("{} × {} pixels in {} bytes: the picture is cut short", width, height, bytes.size());
    }
    return std::nullopt;
  });
  if (!decoded) return cant_read(decoded.error().text());
  const int width = decoded->width;
  const int height = decoded->height;
  std::string png;
  // The callback appends, so the PNG comes out whole however many chunks it is handed in. Rows are
  // tightly packed RGBA, hence the stride of width * 4.
  const int written = stbi_write_png_to_func(
      [](void* context, void* chunk, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(chunk), static_cast<std::size_t>(size));
      },
      &png, width, height, 4, decoded->data.get(), width * 4);
  if (written == 0 || png.empty()) {
    return std::unexpected(Error{Error::Kind::Unreadable, "the screenshot can't be saved: PNG encoding failed"});
  }
  return png;
}

std::expected<Ready, Error> read_image(const item::Image& image, std::chrono::system_clock::time_point now) {
  if (image.bytes.size() > files::shared::kMaxBytes) {
    return std::unexpected(too_large("the screenshot is larger than 50 MB"));
  }
  const std::string_view kept = kept_extension(image.format);
  // Kept bytes are not parsed; the format given with the picture alone decides the extension.
  if (!kept.empty()) return Ready{screenshot_name(now, kept), image.bytes};
  auto png = TRY(as_png(image.bytes));
  // Checked again because the PNG can be larger than the bytes it was made from.
  if (png.size() > files::shared::kMaxBytes) return std::unexpected(too_large("the screenshot is larger than 50 MB"));
  return Ready{screenshot_name(now, "png"), std::move(png)};
}

}  // namespace

std::string Item::label() const {
  if (std::holds_alternative<item::Image>(*this)) return "the screenshot";
  const std::filesystem::path& path = std::get<item::Path>(*this).path;
  const std::filesystem::path last = path.filename();
  // "/home/me/" has an empty filename and "/home/me/.." ends in "..", so messages show the whole
  // path for these.
  if (last.empty() || last == "." || last == "..") return store::display(path);
  return text::lossy_utf8(last.native());
}

std::string screenshot_name(std::chrono::system_clock::time_point when, std::string_view extension) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  // gmtime_r fails when the year doesn't fit in an int. The zeroed tm still gives a well-formed
  // name, "screenshot-19000100-000000.png" for a PNG.
  if (::gmtime_r(&seconds, &utc) == nullptr) utc = std::tm{};
  return fmt::format("screenshot-{:04}{:02}{:02}-{:02}{:02}{:02}.{}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec, extension);
}

std::expected<Ready, Error> read(const Item& item, std::chrono::system_clock::time_point now) {
  if (const auto* image = std::get_if<item::Image>(&item)) return read_image(*image, now);
  return read_path(std::get<item::Path>(item).path, item.label());
}

}  // namespace korvale_desktop::canvas::share
