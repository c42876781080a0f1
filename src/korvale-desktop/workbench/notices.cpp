/*
 * Finds where the user manual opens from, opens it, and words the notices for that and for opened
 * links. open_manual takes its target from manual_address, which prefers the configured address
 * and otherwise has file_url turn the page on disk into a URL. A missing target or a failed
 * opening reaches the user through the caller's callback. Nothing is kept between calls.
 */
#include "korvale-desktop/workbench/notices.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "diag/logging.h"
#include "korvale-desktop/machines/shipped/shipped.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::workbench {
namespace {

bool starts_with_scheme(std::string_view address) {
  std::string lower(address.substr(0, 8));
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.starts_with("https://") || lower.starts_with("http://") || lower.starts_with("file://");
}

std::string file_url(const std::filesystem::path& file) {
  std::string path = text::lossy_utf8(file.string());
  std::ranges::replace(path, '\\', '/');
  std::string out = path.starts_with('/') ? "file://" : "file:///";
  for (const unsigned char c : path) {
    if (std::isalnum(c) || std::string_view("-./:_~").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> manual_address(std::optional<std::string_view> docs_url,
                                          const std::optional<std::filesystem::path>& docs_folder) {
  if (docs_url && text::is_valid_utf8(*docs_url)) {
    const std::string_view trimmed = text::trim(*docs_url);
    if (!trimmed.empty() && starts_with_scheme(trimmed)) return std::string(trimmed);
  }
  if (!docs_folder) return std::nullopt;
  const std::filesystem::path index = *docs_folder / "index.html";
  // Passing the error code makes a path that cannot be examined count as no manual instead of
  // throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(index, ec)) return std::nullopt;
  return file_url(index);
}

std::string manual_not_opened(std::string_view address, std::string_view why) {
  // One full stop after the opener's words, whether or not they end in one.
  return fmt::format("The user manual did not open: {}{} It is at {}", why, why.ends_with('.') ? "" : ".", address);
}

void open_manual(const std::optional<std::string>& docs_url, std::function<void(gui::App&, std::string)> say,
                 gui::App& app) {
  const auto target = manual_address(docs_url ? std::optional<std::string_view>(*docs_url) : std::nullopt,
                                     machines::shipped::shipped_dir("docs"));
  if (!target) {
    app.defer([say = std::move(say)](gui::App& a) { say(a, std::string(kNoManual)); });
    return;
  }
  // The callback holds its own copy of the address, so it does not depend on this function's
  // locals.
  app.open_url(*target, [say = std::move(say), address = *target](gui::App& a, std::optional<std::string> failure) {
    if (!failure) return;
    diag::warn("workbench", "user manual not opened", {{"address", address}, {"error", *failure}});
    say(a, manual_not_opened(address, *failure));
  });
}

std::string address_host(std::string_view address) {
  auto scheme = address.find("://");
  if (scheme == std::string_view::npos) return "a link";
  std::string_view rest = address.substr(scheme + 3);
  if (auto next = rest.find("://"); next != std::string_view::npos) rest = rest.substr(0, next);
  if (auto cut = rest.find_first_of("/?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  return std::string(rest);
}

}  // namespace korvale_desktop::workbench
