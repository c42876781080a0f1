// Any bytes as settings.json under the minimap switch. The mode is read
// without failing; a change is refused for a file that could not be read
// (so its bytes stay as they were), and otherwise written so that the file
// reads back as an object holding the new mode and every key it held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "korvale-desktop/canvas_surface/minimap_settings.h"
#include "platform/json/tree.h"
#include "scratch_folder.h"

namespace minimap = app_core::canvas::minimap;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto path = fuzz::empty_scratch_folder() / "settings.json";
  test_support::write_file(path, bytes);
  const auto before = json::parse_tree(bytes);

  korvale_desktop::canvas_surface::MinimapSetting setting(path);
  (void)setting.mode();
  const auto changed = setting.set(minimap::MinimapMode::Off);
  const auto after = test_support::read_file(path);
  if (!after) std::abort();
  if (!changed) {
    if (*after != bytes) std::abort();  // a refused change leaves the file alone
    return 0;
  }
  if (!before || !before->is_object()) std::abort();  // only an object is written over
  const auto written = json::parse_tree(*after);
  if (!written || !written->is_object()) std::abort();
  for (auto it = before->begin(); it != before->end(); ++it) {
    if (it.key() != "minimap" && written->find(it.key()) == written->end()) std::abort();
  }
  if (setting.mode() != minimap::MinimapMode::Off) std::abort();
  return 0;
}
