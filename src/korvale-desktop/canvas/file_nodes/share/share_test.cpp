// Reading what the user shares: the refusals a shared-files area needs
// (folders, links, oversized files, unreadable ones), screenshot names on
// a fixed clock, and which picture formats are kept or made PNG.
#include "korvale-desktop/canvas/file_nodes/share/share.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "files/shared.h"
#include "korvale-desktop/canvas/file_nodes/share/share_store.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas::share {
namespace {

using namespace std::chrono;
using test_support::TempDir;

// A file of `size` bytes without writing them: a hole reads as zeros.
void sized_file(const std::filesystem::path& path, std::uint64_t size) {
  // resize_file works only on a file that exists, so an empty one is made first.
  std::ofstream(path).close();
  std::filesystem::resize_file(path, size);
}

// sys_days counts days in UTC, so the result doesn't depend on the time zone of the machine
// running the tests.
system_clock::time_point utc(year_month_day day, hours h, minutes m, seconds s, milliseconds ms = {}) {
  return sys_days(day) + h + m + s + ms;
}

// A small BMP, the kind of clipboard picture that is not kept as it is.
std::string bmp_of(int width, int height) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width * height * 3));
  // The bytes vary and wrap at 256 (index 37 gives 259, stored as 3), so that misplaced pixels or
  // swapped channels show up in a comparison.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 7);
  std::string out;
  stbi_write_bmp_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
      },
      &out, width, height, 3, rgb.data());
  return out;
}

// Each case runs through read with the exact message and kind expected. The two sized files pin
// the limit from both sides: kMaxBytes is accepted, one byte more is not.
TEST(ShareRead, PathsAreRefusedWithTheirNameAndTheReason) {
  TempDir dir;
  sized_file(dir / "exact.bin", files::shared::kMaxBytes);
  sized_file(dir / "over.bin", files::shared::kMaxBytes + 1);
  std::filesystem::create_directories(dir / "docs");
  test_support::write_file(dir / "real.txt", "inside\n");
  // The target is a readable plain file, so only the link itself can be the reason for the
  // refusal.
  std::filesystem::create_symlink(dir / "real.txt", dir / "link.txt");
  std::filesystem::create_directory_symlink(dir / "docs", dir / "docs-link");
  // Nothing ever writes to this pipe: an open that blocked would hang the test instead of failing
  // it.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  using Kind = Error::Kind;
  struct Case {
    std::filesystem::path path;
    std::string error;  // empty: accepted
    // The cases for a missing file and for a path through a plain file leave this default in
    // place.
    Kind kind = Kind::Unreadable;
  };
  // "docs/" is listed beside "docs" because the trailing slash leaves no filename, so its message
  // starts with the whole path.
  const std::vector<Case> cases = {
      {dir / "exact.bin", ""},
      {dir / "over.bin", "over.bin is larger than 50 MB", Kind::TooLarge},
      {dir / "docs", "docs is a folder; share the files in it", Kind::NotAFile},
      {dir / "docs/", (dir / "docs/").string() + " is a folder; share the files in it", Kind::NotAFile},
      {dir / "link.txt", "link.txt is a symbolic link; share the file it points to", Kind::NotAFile},
      {dir / "docs-link", "docs-link is a symbolic link; share the file it points to", Kind::NotAFile},
      {dir / "gone.txt", "gone.txt can't be read: No such file or directory (os error 2)"},
      {dir / "real.txt/inner", "inner can't be read: Not a directory (os error 20)"},
      {dir / "pipe", "pipe can't be read: it is not a plain file", Kind::NotAFile},
  };
  for (const Case& c : cases) {
    auto ready = read(item::Path{c.path});
    // exact.bin is the one accepted case, which is why its size and name can be written out here.
    if (c.error.empty()) {
      ASSERT_TRUE(ready) << c.path << ": " << ready.error().text();
      EXPECT_EQ(ready->bytes.size(), files::shared::kMaxBytes);
      EXPECT_EQ(ready->name, "exact.bin");
    } else {
      // Must stop the test on failure: calling error() on a result that holds a value is
      // undefined.
      ASSERT_FALSE(ready) << c.path;
      EXPECT_EQ(ready.error().text(), c.error) << c.path;
      EXPECT_EQ(ready.error().kind, c.kind) << c.path;
    }
  }
}

TEST(ShareRead, AFileItsOwnerMayNotReadIsRefused) {
  // Permission bits don't hold root back, so the read would succeed and the test would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  test_support::write_file(dir / "secret.txt", "x");
  // lstat needs no permission on the file itself, so the refusal comes from the open.
  std::filesystem::permissions(dir / "secret.txt", std::filesystem::perms::none);
  auto ready = read(item::Path{dir / "secret.txt"});
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().text(), "secret.txt can't be read: Permission denied (os error 13)");
}

TEST(ShareRead, APlainFileIsReadWholeUnderItsName) {
  TempDir dir;
  // The explicit length keeps the NUL: built from the literal alone, the string would end after
  // "a". The CR LF pair shows that line endings are not translated.
  const std::string bytes("a\0b\r\nc", 6);
  test_support::write_file(dir / "notes v2.txt", bytes);
  auto ready = read(item::Path{dir / "notes v2.txt"});
  ASSERT_TRUE(ready) << ready.error().text();
  EXPECT_EQ(ready->name, "notes v2.txt");
  EXPECT_EQ(ready->bytes, bytes);
}

TEST(ShareRead, LabelsNameThePathsLastPartOrTheScreenshot) {
  EXPECT_EQ(Item(item::Path{"/home/me/report.pdf"}).label(), "report.pdf");
  EXPECT_EQ(Item(item::Path{"/home/me/"}).label(), "/home/me/");
  EXPECT_EQ(Item(item::Path{"/home/me/.."}).label(), "/home/me/..");
  EXPECT_EQ(Item(item::Path{"/"}).label(), "/");
  // A lone 0xE9 byte is not valid UTF-8, so the label carries the replacement character instead;
  // the path itself keeps its bytes.
  EXPECT_EQ(Item(item::Path{std::string("/tmp/caf\xe9.txt")}).label(), "caf\uFFFD.txt");
  EXPECT_EQ(Item(item::Image{gui::ImageFormat::Png, "x"}).label(), "the screenshot");
}

TEST(ShareRead, ScreenshotsAreNamedByTheUtcSecond) {
  // The 999 ms must be dropped: rounding up would carry into the next month and give
  // 20270201-000000.
  EXPECT_EQ(screenshot_name(utc(2027y / January / 31, 23h, 59min, 59s, 999ms), "png"), "screenshot-20270131-235959.png");
  // Single-digit months, days, hours, minutes and seconds are padded to two digits, which keeps
  // the names in time order when sorted.
  EXPECT_EQ(screenshot_name(utc(2026y / March / 4, 5h, 6min, 7s), "jpg"), "screenshot-20260304-050607.jpg");
  EXPECT_EQ(screenshot_name(utc(2028y / February / 29, 0h, 0min, 0s), "gif"), "screenshot-20280229-000000.gif");
}

TEST(ShareRead, KeptFormatsKeepTheirBytesAndOthersBecomePng) {
  const auto when = utc(2027y / January / 31, 23h, 59min, 59s);
  struct Case {
    gui::ImageFormat format;
    std::string extension;
  };
  // Not a decodable picture, so this passes only while the kept formats skip the decoder.
  const std::string some = "\x89PNG-or-anything";
  for (const Case& c : std::vector<Case>{{gui::ImageFormat::Png, "png"},
                                         {gui::ImageFormat::Jpeg, "jpg"},
                                         {gui::ImageFormat::Webp, "webp"},
                                         {gui::ImageFormat::Gif, "gif"},
                                         {gui::ImageFormat::Svg, "svg"}}) {
    auto ready = read(item::Image{c.format, some}, when);
    ASSERT_TRUE(ready) << c.extension;
    EXPECT_EQ(ready->name, "screenshot-20270131-235959." + c.extension);
    EXPECT_EQ(ready->bytes, some) << c.extension << " bytes are shared as they came";
  }

  // Five pixels of three bytes make 15-byte rows, which BMP pads to 16, so a decoder that
  // mishandled row padding would be noticed.
  const std::string bmp = bmp_of(5, 3);
  auto ready = read(item::Image{gui::ImageFormat::Other, bmp}, when);
  ASSERT_TRUE(ready) << ready.error().text();
  EXPECT_EQ(ready->name, "screenshot-20270131-235959.png");
  // The eight-byte PNG signature.
  ASSERT_TRUE(ready->bytes.starts_with("\x89PNG\r\n\x1a\n"));
  // The PNG holds the BMP's pixels.
  int w = 0, h = 0, n = 0, bw = 0, bh = 0, bn = 0;
  // Both pictures are loaded with three channels forced: the PNG was written with four and the BMP
  // with three, and their pixels could not be compared byte by byte otherwise.
  unsigned char* png = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(ready->bytes.data()),
                                             static_cast<int>(ready->bytes.size()), &w, &h, &n, 3);
  unsigned char* orig = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bmp.data()),
                                              static_cast<int>(bmp.size()), &bw, &bh, &bn, 3);
  ASSERT_NE(png, nullptr);
  ASSERT_NE(orig, nullptr);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  // 45 is 5 × 3 pixels of 3 bytes. The length is passed because pixel bytes can be zero, as the
  // first one is, and would end a C string.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(png), 45), std::string(reinterpret_cast<char*>(orig), 45));
  stbi_image_free(png);
  stbi_image_free(orig);
}

TEST(ShareRead, PicturesThatDoNotDecodeOrAreTooLargeAreRefused) {
  // Format Other sends the bytes to the decoder. Only the start of the message is compared, since
  // the rest is the decoder's own reason.
  auto garbage = read(item::Image{gui::ImageFormat::Other, "not a picture"});
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().text().starts_with("the screenshot can't be read: ")) << garbage.error().text();
  auto empty = read(item::Image{gui::ImageFormat::Other, ""});
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().text().starts_with("the screenshot can't be read: ")) << empty.error().text();
  // A BMP header that claims 40000 × 40000 pixels is refused before any
  // pixel memory is taken.
  std::string huge = bmp_of(1, 1);
  // Writes v with its lowest byte first, as BMP stores numbers: 40,000 is 0x9C40 and becomes 40 9C
  // 00 00.
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // Offsets 18 and 22 hold the width and height: they follow the 14-byte file header and the
  // 4-byte size of the info header.
  put32(18, 40'000);
  put32(22, 40'000);
  auto big = read(item::Image{gui::ImageFormat::Other, huge});
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().text().starts_with("the screenshot can't be read: ")) << big.error().text();
  // An 18-byte TGA header claiming 9218 × 4609 pixels: no pixel data follows.
  const std::string cut_short("\0\0\2\0\0\0\0\0\0\0\0\0\2\x24\1\x12\x18\6", 18);
  // 9218 × 4609 is 42,485,762 pixels, within kMaxSide and kMaxPixels, so the check against the
  // byte count has to catch it: 18 bytes allow 4,194,304 + 18,432 = 4,212,736.
  auto truncated = read(item::Image{gui::ImageFormat::Other, cut_short});
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().text().ends_with("the picture is cut short")) << truncated.error().text();
  // PNG bytes are kept unparsed, so the size is the only thing that can refuse this string of x's.
  auto oversized = read(item::Image{gui::ImageFormat::Png, std::string(files::shared::kMaxBytes + 1, 'x')});
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error().text(), "the screenshot is larger than 50 MB");
}

TEST(ShareStore, LocalItemsLandInTheProjectsSharedFilesUnderTheirNames) {
  TempDir dir;
  const auto project = dir / "project";
  std::filesystem::create_directories(project);
  test_support::write_file(dir / "plan.md", "# plan\n");
  std::filesystem::create_directories(dir / "docs");
  // The folder stands between two good items to show that its refusal neither stops the one after
  // it nor shifts the order of the outcomes.
  const std::vector<Item> items = {item::Path{dir / "plan.md"}, item::Path{dir / "docs"},
                                   item::Image{gui::ImageFormat::Jpeg, "jpeg bytes"}};
  const auto when = utc(2027y / January / 31, 23h, 59min, 59s);
  auto outcomes = store_all(file_nodes::Local{project}, items, when);
  // The checks below index the outcomes, so a wrong count must end the test here.
  ASSERT_EQ(outcomes.size(), 3u);
  const auto area = project / ".korvale/files";
  ASSERT_TRUE(outcomes[0]) << outcomes[0].error().text();
  EXPECT_EQ(*outcomes[0], (area / "plan.md").string());
  EXPECT_EQ(test_support::read_text(area / "plan.md"), "# plan\n");
  ASSERT_FALSE(outcomes[1]);
  EXPECT_EQ(outcomes[1].error().text(), "docs is a folder; share the files in it");
  ASSERT_TRUE(outcomes[2]) << outcomes[2].error().text();
  // The screenshot's name is made here, never taken from outside: it stays
  // a plain name inside the area.
  EXPECT_EQ(std::filesystem::path(*outcomes[2]).parent_path(), area);
  // The extension comes from the Jpeg format and the stamp from `when`; the bytes are stored as
  // they came.
  EXPECT_EQ(test_support::read_text(area / "screenshot-20270131-235959.jpg"), "jpeg bytes");

  // The same screenshot again in the same second keeps one file.
  auto again = store_all(file_nodes::Local{project}, std::span(items).subspan(2), when);
  ASSERT_TRUE(again[0]);
  // subspan(2) leaves just the picture, and with the same `when` it gets the same name and bytes
  // as before.
  EXPECT_EQ(*again[0], *outcomes[2]);

  // A canvas without a project folder writes nowhere.
  auto nowhere = store_all(file_nodes::Local{}, std::span(items).first(1), when);
  ASSERT_FALSE(nowhere[0]);
  // The same plan.md was stored above, so the missing folder is the only cause left; the refusal
  // comes before the file is read.
  EXPECT_EQ(nowhere[0].error().text(), "plan.md wasn't shared: this canvas has no project folder");
}

}  // namespace
}  // namespace korvale_desktop::canvas::share
