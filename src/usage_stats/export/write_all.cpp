#include "usage_stats/export/write_all.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/json/tree.h"
#include "platform/sys/atomic_file.h"
#include "usage_stats/export/csv.h"
#include "usage_stats/export/stats_json.h"

namespace usage_stats::exports {
namespace {

namespace fs = std::filesystem;

// The folder and the files put in it so far, all removed again unless the
// whole export was written.
class NewFolder {
 public:
  explicit NewFolder(fs::path path) : path_(std::move(path)) {}
  ~NewFolder() {
    if (kept_) return;
    for (const auto& file : written_) ::unlink(file.c_str());
    ::rmdir(path_.c_str());  // fails, and keeps the folder, if anyone else put something in it
  }
  NewFolder(const NewFolder&) = delete;
  NewFolder& operator=(const NewFolder&) = delete;

  std::expected<void, sys::Error> write(std::string_view name, const std::string& bytes) {
    const fs::path target = path_ / name;
    if (auto done = sys::write_atomic(target, bytes); !done) {
      const sys::Error& e = done.error();
      // Name the file, as the user reads the error on its own.
      if (e.detail().empty()) return std::unexpected(sys::Error(e.code(), "write " + target.string()));
      return std::unexpected(sys::Error::with_detail(e.code(), "write " + target.string() + ": " + e.detail()));
    }
    written_.push_back(target);
    return {};
  }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  std::vector<fs::path> written_;
  bool kept_ = false;
};

// A trailing separator names the same folder.
fs::path folder_path(const fs::path& folder) {
  fs::path path = folder.lexically_normal();
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  return path;
}

template <Row R>
std::string csv_of(const std::vector<R>& rows) {
  std::string bytes;
  write_csv(bytes, columns<R>(), rows);
  return bytes;
}

}  // namespace

std::expected<void, sys::Error> write_all(const fs::path& requested, const Export& e) {
  if (requested.native().find('\0') != std::string::npos) return std::unexpected(sys::Error::nul_in_path());
  if (requested.empty()) return std::unexpected(sys::Error::invalid_input("no export folder given"));

  // The summary first: it is the one file whose making can fail (a cost
  // that is not a number), and then nothing is created at all.
  auto summary = json::write_pretty(stats_json(e));
  if (!summary) return std::unexpected(sys::Error::with_detail(EIO, "stats.json: " + summary.error().text()));

  const fs::path folder = folder_path(requested);
  if (folder.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return std::unexpected(sys::Error::from(ec, "create " + folder.parent_path().string()));
  }
  if (::mkdir(folder.c_str(), 0777) != 0) return std::unexpected(sys::Error::last("create " + folder.string()));

  NewFolder out(folder);
  if (auto w = out.write("calls.csv", csv_of(e.calls)); !w) return w;
  if (auto w = out.write("tasks.csv", csv_of(e.tasks)); !w) return w;
  if (auto w = out.write("layers.csv", csv_of(e.layers)); !w) return w;
  if (auto w = out.write("daily.csv", csv_of(e.daily)); !w) return w;
  if (auto w = out.write("stats.json", *summary); !w) return w;
  out.keep();
  return {};
}

}  // namespace usage_stats::exports
