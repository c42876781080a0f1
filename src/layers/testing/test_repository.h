#pragma once

// A real git repository with one commit in a fresh temporary folder, and a
// state folder beside it, for the tests, the end-to-end program and the
// benchmark of the layer operations. The commit's identity is passed on
// the command line: no global git identity is needed or read.

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "layers/git.h"
#include "layers/layers.h"
#include "test_support/test_support.h"

namespace layers::testing {

class TestRepository {
 public:
  // `commit` false leaves the repository without any commit; `files` more
  // tracked files in the first commit (spread over folders of 100).
  explicit TestRepository(bool commit = true, int files = 0) {
    std::filesystem::create_directories(project);
    must({"init", "-q", "-b", "main"});
    if (!commit) return;
    write("README.md", "# app\n");
    for (int k = 0; k < files; ++k) {
      write("src/d" + std::to_string(k / 100) + "/f" + std::to_string(k) + ".txt", "file " + std::to_string(k) + "\n");
    }
    must({"add", "-A"});
    must({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "first"});
  }

  // Output of a git command in `folder` (the project by default); throws
  // when it fails, so a broken fixture shows as such.
  std::string must(const std::vector<std::string>& args) const { return must_in(project, args); }
  static std::string must_in(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    auto out = git::Git(folder).run(args);
    if (!out) throw std::runtime_error(out.error().text());
    return *out;
  }

  void write(const std::string& name, const std::string& text) const { test_support::write_file(project / name, text); }

  // "worktree <path>" lines of `git worktree list --porcelain`, in order.
  std::vector<std::string> worktrees() const {
    std::vector<std::string> out;
    const std::string list = must({"worktree", "list", "--porcelain"});
    size_t at = 0;
    while (at < list.size()) {
      size_t end = list.find('\n', at);
      if (end == std::string::npos) end = list.size();
      const std::string line = list.substr(at, end - at);
      if (line.starts_with("worktree ")) out.push_back(line.substr(9));
      at = end + 1;
    }
    return out;
  }

  // As `git branch` lists it.
  bool has_branch(const std::string& name) const {
    return !must({"branch", "--list", "--format=%(refname:short)", name}).empty();
  }

  test_support::TempDir temp;
  std::filesystem::path project = temp / "project";
  std::filesystem::path state = temp / "state";
};

// A task layer made and prepared (its setup run), as the manifest holds it
// afterwards; throws when either step fails.
inline manifest::LayerRecord ready_layer(const Layers& layers, const std::string& name) {
  auto made = layers.create(name, BranchChoice::managed());
  if (!made) throw std::runtime_error(made.error().text());
  auto prepared = layers.prepare(made->id);
  if (!prepared) throw std::runtime_error(prepared.error().text());
  return *layers.manifest()->layer(made->id);
}

}  // namespace layers::testing
