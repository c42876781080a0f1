// The build's step that lays out the shipped manual: every Markdown page of
// the guide's folder (the command-line tool's reference among them), and
// any pages made at build time that it is handed, as HTML pages in the
// output folder beside the programs. A page that is no longer in the guide
// goes from the folder.
//
//   korvale-manual <guide folder> <output folder> [<made page.md>...]
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "manual/markdown.h"
#include "platform/sys/atomic_file.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) return std::nullopt;
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr, "usage: korvale-manual <guide folder> <output folder> [<made page.md>...]\n");
    return 2;
  }
  const fs::path source = argv[1];
  const fs::path output = argv[2];
  std::error_code ec;
  fs::create_directories(output, ec);
  if (ec) {
    fmt::print(stderr, "korvale-manual: cannot make {}: {}\n", output.string(), ec.message());
    return 1;
  }
  std::set<std::string> written;
  auto lay_out = [&](const std::string& stem, const std::string& markdown) {
    const std::string name = stem + ".html";
    if (auto wrote = sys::write_atomic(output / name, manual::page(markdown)); !wrote) {
      fmt::print(stderr, "korvale-manual: cannot write {}: {}\n", (output / name).string(), wrote.error().message());
      return false;
    }
    written.insert(name);
    return true;
  };
  std::vector<fs::path> pages;
  for (const fs::directory_entry& entry : fs::directory_iterator(source, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  if (ec) {
    fmt::print(stderr, "korvale-manual: cannot list {}: {}\n", source.string(), ec.message());
    return 1;
  }
  for (int i = 3; i < argc; ++i) pages.emplace_back(argv[i]);
  for (const fs::path& file : pages) {
    const auto markdown = read(file);
    if (!markdown) {
      fmt::print(stderr, "korvale-manual: cannot read {}\n", file.string());
      return 1;
    }
    if (!lay_out(file.stem().string(), *markdown)) return 1;
  }
  if (!written.contains("index.html")) {
    fmt::print(stderr, "korvale-manual: {} has no index.md\n", source.string());
    return 1;
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(output, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".html" && !written.contains(name)) fs::remove(entry.path(), ec);
  }
  return 0;
}
