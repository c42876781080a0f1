#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/sys/error.h"

// The temporary index of one snapshot: a file in a private folder of its
// own (made with mkdtemp, so nobody else can have planted anything at the
// name), the folder removed with everything in it when the owner goes,
// on every return path. Move-only; any thread.
namespace layer_review::snapshot_files {

class TempIndex {
 public:
  // A fresh folder "korvale-snapshot-XXXXXX" under `root`, and the index's
  // path in it, "korvale-snapshot-{pid}-{n}.idx" (n the process-wide
  // counter, taken and raised in one step). The file itself is not made.
  // The system's errno and reason when the folder cannot be made.
  static std::expected<TempIndex, sys::Error> make(const std::filesystem::path& root);

  TempIndex(TempIndex&& other) noexcept;
  TempIndex& operator=(TempIndex&&) = delete;
  TempIndex(const TempIndex&) = delete;
  ~TempIndex();

  const std::filesystem::path& path() const { return file_; }

 private:
  TempIndex(std::filesystem::path folder, std::filesystem::path file);
  std::filesystem::path folder_;
  std::filesystem::path file_;
};

// Copies the regular file `source` to `target`, which must not exist:
// neither is followed when it is a symbolic link. False (and no target
// left) when anything fails.
bool copy_index(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace layer_review::snapshot_files
