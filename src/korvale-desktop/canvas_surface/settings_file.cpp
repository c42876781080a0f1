/*
 * Reads a settings file as one JSON object and rewrites it as a single step. An update runs the
 * read, the caller's edit, the conversion to text and the write in that order under one mutex, and
 * stops at the first failure, so a failed step before the write leaves the file untouched.
 */
#include "korvale-desktop/canvas_surface/settings_file.h"

#include <mutex>

#include <fmt/format.h>

#include "platform/sys/atomic_file.h"
#include "store/file_io.h"

namespace korvale_desktop::canvas_surface::settings_file {

namespace {

std::mutex& lock() {
  static std::mutex mu;
  return mu;
}

}  // namespace

std::expected<json::Tree, std::string> read(const std::filesystem::path& file) {
  auto bytes = store::read_file(file);
  if (!bytes)
    return std::unexpected(fmt::format("{} could not be read: {}", file.filename().string(), bytes.error().text()));
  // The inner value is null when there is no file, so a first update starts from {}. A file that
  // exists but is empty still goes to the parser.
  if (!*bytes) return json::Tree::object();
  auto tree = json::parse_tree(**bytes);
  if (!tree) {
    return std::unexpected(fmt::format("{} could not be read: {}", file.filename().string(), tree.error().text()));
  }
  if (!tree->is_object()) return std::unexpected(fmt::format("{} does not hold an object", file.filename().string()));
  return std::move(*tree);
}

std::expected<void, std::string> update(const std::filesystem::path& file,
                                        const std::function<void(json::Tree&)>& change) {
  // This mutex is not recursive and stays held while `change` runs, so `change` must not call
  // update. It may call read, which takes no lock.
  std::lock_guard guard(lock());
  auto settings = read(file);
  if (!settings) return std::unexpected(settings.error());
  change(*settings);
  auto text = json::write_pretty(*settings);
  if (!text) return std::unexpected(text.error().text());
  if (auto written = sys::write_private(file, *text + "\n"); !written) {
    return std::unexpected(
        fmt::format("{} could not be written: {}", file.filename().string(), written.error().text()));
  }
  return {};
}

}  // namespace korvale_desktop::canvas_surface::settings_file
