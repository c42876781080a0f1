#include "diag/bundle.h"

#include <sys/utsname.h>

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "diag/panic_hook.h"
#include "platform/text/utf8.h"

namespace diag::bundle {

namespace fs = std::filesystem;

namespace {

// Enough of a log's end to see what went wrong, little enough to read on
// the UI thread.
constexpr std::uintmax_t kTailBytes = 64 * 1024;
constexpr size_t kTailLines = 200;
constexpr std::uintmax_t kCrashBytes = 16 * 1024;

std::string platform_line() {
  struct utsname names {};
  if (::uname(&names) != 0) return "Platform: Linux";
  return fmt::format("Platform: {} {} ({})", names.sysname, names.release, names.machine);
}

std::optional<std::string> read_end(const fs::path& file, std::uintmax_t limit) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::uintmax_t from = size > limit ? size - limit : 0;
  in.seekg(static_cast<std::streamoff>(from));
  std::string bytes(static_cast<size_t>(size - from), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (from > 0) {
    // Starts at a line of its own.
    const size_t newline = bytes.find('\n');
    bytes.erase(0, newline == std::string::npos ? bytes.size() : newline + 1);
  }
  return bytes;
}

std::string last_lines(const std::string& bytes, size_t count) {
  size_t at = bytes.size();
  if (at > 0 && bytes[at - 1] == '\n') --at;
  for (size_t seen = 0; at > 0; --at) {
    if (bytes[at - 1] == '\n' && ++seen == count) break;
  }
  return bytes.substr(at);
}

// The newest "{prefix}.{date}.log" in the logs folder: the dates sort as text.
std::optional<fs::path> newest_log(const fs::path& logs, std::string_view prefix) {
  std::optional<fs::path> newest;
  std::error_code ec;
  for (fs::directory_iterator it(logs, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(fmt::format("{}.", prefix)) || !name.ends_with(".log")) continue;
    if (!newest || name > newest->filename().string()) newest = it->path();
  }
  return newest;
}

void log_section(std::string& out, const fs::path& data_folder, std::string_view title, std::string_view prefix) {
  out += fmt::format("\n{}\n", title);
  const auto file = newest_log(data_folder / "logs", prefix);
  if (!file) {
    out += "No log file was found.\n";
    return;
  }
  const auto bytes = read_end(*file, kTailBytes);
  if (!bytes) {
    out += fmt::format("{} could not be read.\n", file->filename().string());
    return;
  }
  out += fmt::format("The end of {}:\n", file->filename().string());
  out += text::lossy_utf8(last_lines(*bytes, kTailLines));
  if (!out.ends_with('\n')) out += '\n';
}

}  // namespace

std::string collect(const fs::path& data_folder, std::string_view about, const Redaction& redaction) {
  std::string out = "Korvale support file\n\n";
  out += fmt::format("Build: {}\n", about);
  out += platform_line() + "\n";
  out += fmt::format("Data folder: {}\n", data_folder.string());

  out += "\nLast crash\n";
  std::error_code ec;
  const fs::path crash = data_folder / kLastCrashFile;
  if (!fs::exists(crash, ec)) {
    out += "No crash is recorded.\n";
  } else if (auto bytes = read_end(crash, kCrashBytes)) {
    out += text::lossy_utf8(*bytes);
    if (!out.ends_with('\n')) out += '\n';
  } else {
    out += "The crash record could not be read.\n";
  }

  log_section(out, data_folder, "Desktop log", "desktop");
  log_section(out, data_folder, "Background service log", "korvaled");
  return redact(out, redaction);
}

}  // namespace diag::bundle
