// What a checkout changed against a commit: four git passes over the same
// names (kinds, counts, line ranges, uncommitted work), merged by path.
#include "layer_review/analysis/changes.h"

#include <future>
#include <map>
#include <system_error>

#include "layer_review/analysis/git_output.h"
#include "layer_review/analysis/line_count.h"

namespace layer_review {
namespace {

using layers::git::GitError;
using Bytes = std::expected<std::string, GitError>;

// Far beyond any review's output; a diff past it fails rather than filling
// the memory.
constexpr std::uint64_t kMaxOutput = std::uint64_t{512} << 20;

Bytes raw_output(const std::filesystem::path& checkout, std::vector<std::string> args) {
  auto bytes = layers::git::Git(checkout).output_bytes(args, kMaxOutput);
  if (bytes) return std::move(*bytes);
  if (auto* error = std::get_if<GitError>(&bytes.error())) return std::unexpected(std::move(*error));
  std::string command;
  for (const std::string& arg : args) command += (command.empty() ? "" : " ") + arg;
  return std::unexpected(GitError{std::move(command), "too much output"});
}

// One pass on a thread of its own, or on the caller's when no thread can
// be had: the passes only read, so they may run side by side.
std::future<Bytes> start(const std::filesystem::path& checkout, std::vector<std::string> args) {
  try {
    return std::async(std::launch::async, raw_output, checkout, std::move(args));
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, raw_output, checkout, std::move(args));
  }
}

}  // namespace

std::expected<std::vector<FileChange>, GitError> changes(const std::filesystem::path& checkout,
                                                          std::string_view base) {
  const std::string revision(base);
  // "--end-of-options": a base that looks like an option is a revision, never an option.
  auto counts = start(checkout, {"diff", "--numstat", "-z", "-M", "--end-of-options", revision});
  auto patch = start(checkout, {"diff", "-U0", "-M", "--no-ext-diff", "--no-textconv", "--no-color",
                                "--src-prefix=a/", "--dst-prefix=b/", "--end-of-options", revision});
  auto status = start(checkout, {"status", "--porcelain=v1", "-z", "-uall"});
  Bytes names = raw_output(checkout, {"diff", "--name-status", "-z", "-M", "--end-of-options", revision});
  Bytes count_bytes = counts.get();
  Bytes patch_bytes = patch.get();
  Bytes status_bytes = status.get();
  for (Bytes* pass : {&names, &count_bytes, &patch_bytes, &status_bytes}) {
    if (!*pass) return std::unexpected(std::move(pass->error()));
  }

  std::map<std::string, FileChange> files;
  for (git_output::NameStatus& entry : git_output::read_name_status_z(*names)) {
    FileChange file;
    file.path = entry.path;
    file.kind = entry.kind;
    files.insert_or_assign(std::move(entry.path), std::move(file));
  }
  for (const git_output::NumstatRecord& entry : git_output::read_numstat_z(*count_bytes)) {
    // A rename keeps 0 and 0: its counts belong to neither name alone.
    if (entry.renamed) continue;
    auto found = files.find(entry.path);
    if (found == files.end()) continue;
    found->second.added = entry.added;
    found->second.removed = entry.removed;
  }
  for (git_output::FileHunks& entry : git_output::read_patch_hunks(*patch_bytes)) {
    auto found = files.find(entry.path);
    if (found == files.end()) continue;
    auto& hunks = found->second.hunks;
    hunks.insert(hunks.end(), entry.hunks.begin(), entry.hunks.end());
  }
  for (git_output::StatusRecord& entry : git_output::read_status_z(*status_bytes)) {
    if (entry.untracked()) {
      FileChange file;
      file.path = entry.path;
      file.kind = ChangeKind::Added;
      file.added = line_count::count_file_lines(checkout / entry.path);
      file.uncommitted = true;
      files.insert_or_assign(std::move(entry.path), std::move(file));
      continue;
    }
    auto found = files.find(entry.path);
    if (found != files.end()) found->second.uncommitted = true;
  }

  std::vector<FileChange> out;
  out.reserve(files.size());
  for (auto& [path, file] : files) out.push_back(std::move(file));
  return out;
}

}  // namespace layer_review
