// The sweep of scratch checkouts before the data folder moves: a checkout
// inside the folder would move with it and leave git's record of it
// pointing at the old place.
#include <system_error>
#include <vector>

#include "layers/layers.h"
#include "layers/scratch/scratch.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"

namespace layers::scratch {

namespace {

namespace fs = std::filesystem;

// The real folders directly inside `folder`; links, files and what cannot
// be read are left out, and a folder that cannot be listed has none.
std::vector<fs::path> folders_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    if (fs::is_directory(it->symlink_status(status_ec)) && !status_ec) out.push_back(it->path());
  }
  return out;
}

bool lies_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Resolved as far as the disk allows, so a link inside the folder that
// points out of it counts as outside.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

void sweep_canvas(const fs::path& state_root, const fs::path& canvas_folder) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(canvas_folder / "merge-test.json", ec))) return;
  auto bytes = store::read_file(canvas_folder / "manifest.json");
  if (!bytes || !*bytes) return;
  auto manifest = manifest::parse(**bytes);
  if (!manifest) return;
  const manifest::LayerRecord* base = manifest->layer("base");
  if (base == nullptr) return;

  const Layers layers(state_root, text::lossy_utf8(canvas_folder.parent_path().filename().native()),
                      text::lossy_utf8(canvas_folder.filename().native()), base->working_directory);
  const MergeTestState state = layers.merge_test_state();
  if (!state.path) return;
  // Checkouts beside a project stay where they are, with their record.
  if (!lies_inside(resolved(*state.path), resolved(state_root))) return;
  (void)layers.remove_scratch();
  auto lock = layers.lock_folder();
  if (!lock) return;
  MergeTestState cleared = layers.merge_test_state();
  cleared.path.reset();
  (void)layers.save_merge_test_state(cleared);
}

}  // namespace

void drop_scratches(const fs::path& state_root) {
  for (const fs::path& workspace : folders_in(state_root / "worktrees")) {
    for (const fs::path& canvas : folders_in(workspace)) sweep_canvas(state_root, canvas);
  }
}

}  // namespace layers::scratch
