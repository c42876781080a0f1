/*
 * Reads the installation's id from the state folder and, when that yields no valid one, makes a
 * new id and stores it for the next run.
 */
#include "korvale-desktop/workbench/basics/desktop_id.h"

#include <algorithm>

#include "diag/logging.h"
#include "model/ids.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"

namespace korvale_desktop::workbench {

namespace {

std::string read_or_make(const std::filesystem::path& state_dir) {
  const auto path = state_dir / kDesktopIdFile;
  if (auto stored = store::read_file(path); stored && *stored) {
    // Trimmed before the check, since a trailing newline would fail it and the stored id would be
    // replaced.
    std::string_view id = text::trim(**stored);
    if (valid_desktop_id(id)) return std::string(id);
  }
  std::string uuid = model::ids::random_uuid();
  std::erase(uuid, '-');
  // 8 + 32 = 40 bytes, within the limit of 64, so the next read accepts it.
  std::string id = "desktop-" + uuid;
  // A failed write is only logged; a later call would then make a different id.
  if (auto written = sys::write_private(path, id); !written) {
    diag::warn("workbench", "desktop id not kept", {{"error", written.error().text()}});
  }
  return id;
}

}  // namespace

bool valid_desktop_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string desktop_id(const std::filesystem::path& state_dir) { return read_or_make(state_dir); }

}  // namespace korvale_desktop::workbench
