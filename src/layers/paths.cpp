// The small questions the lifecycle operations ask of the disk and of git:
// where a new checkout goes, whether a branch exists, the common git folder.
#include <system_error>

#include "layers/layers.h"
#include "layers/something_at.h"
#include "platform/errors/try.h"
#include "platform/text/lines.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

namespace layers {

std::filesystem::path Layers::new_checkout_dir(std::string_view layer_name) const {
  // Named as the layer is, so that an agent's own banner, which shows its
  // folder, says which layer it works in.
  std::string id = slug(layer_name);
  // The merge test's scratch checkout shares the folder under that name.
  if (id == "merge-test" || id.starts_with("merge-test-")) id = "layer-" + id;
  const std::filesystem::path name = project_root.filename();
  const bool plain_name = !name.empty() && name != "." && name != "..";
  std::filesystem::path folder = root / "checkouts";
  if (beside_project && !remote_workspace && project_root.has_parent_path() && plain_name &&
      project_root.parent_path() != project_root) {
    folder = project_root.parent_path() / (store::display(name) + "-layers");
  }
  std::filesystem::path candidate = folder / id;
  for (int n = 2; something_at(candidate); ++n) candidate = folder / (id + "-" + std::to_string(n));
  return candidate;
}

bool Layers::branch_exists(std::string_view branch) const {
  const std::string name(text::trim(branch));
  auto out = git::Git(project_root).output({"show-ref", "--verify", "--quiet", "refs/heads/" + name});
  return out && out->success;
}

std::expected<std::filesystem::path, git::GitError> Layers::common_dir(const std::filesystem::path& folder) {
  auto out = TRY(git::Git(folder).run({"rev-parse", "--git-common-dir"}));
  // A relative answer is relative to the folder; an absolute one replaces it.
  return folder / std::filesystem::path(out);
}

std::expected<std::size_t, git::GitError> uncommitted_paths(const std::filesystem::path& checkout) {
  git::Git runner(checkout);
  runner.timeout = std::chrono::seconds(30);
  const std::string status = TRY(runner.run({"status", "--porcelain=v1", "-uall"}));
  // One line per path: git quotes names that hold a line feed.
  std::size_t paths = 0;
  for (std::string_view line : text::lines(status)) {
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) ++paths;
  }
  return paths;
}

}  // namespace layers
