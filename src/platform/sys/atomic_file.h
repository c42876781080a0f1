#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/error.h"
#include "platform/sys/fd.h"
#include "platform/sys/folders.h"

// Whole-file replacement that a reader never sees half done.
//
// The bytes go to a fresh temporary file beside the target
// (".{name}.tmp-{pid}-{n}"), which is flushed to disk and renamed over the
// target; the folder is flushed last so the new entry survives a power cut.
// Until the rename a failure leaves the target exactly as it was and removes
// the temporary file.
namespace sys {

// Mode for secrets and tokens: owner read and write only.
inline constexpr mode_t kPrivateMode = 0600;

struct AtomicWrite {
  // Without a mode the file gets 0666 less the umask; with one it gets
  // exactly that mode, set on the temporary file before its first byte is
  // written, so a secret is never readable by others at any moment.
  std::optional<mode_t> mode;
  // Missing parent folders get exactly this mode; without one, 0777 less
  // the umask.
  std::optional<mode_t> folder_mode;
  // Called with the temporary file's path once it is complete and flushed,
  // just before the rename.
  std::function<void(const std::filesystem::path& temporary)> before_rename;
};

// A replacement written piece by piece (a download too large to hold):
// the same temporary file, flushes and rename as write_atomic. Dropped
// before commit(), or after a commit that failed before its rename, it
// removes the temporary file and leaves the target as it was.
class AtomicStream {
 public:
  static Result<AtomicStream> open(const std::filesystem::path& target, const AtomicWrite& how = {});
  AtomicStream(AtomicStream&& other) noexcept;
  AtomicStream& operator=(AtomicStream&&) = delete;
  ~AtomicStream();

  Result<void> append(std::string_view bytes);
  // Flushes the file, renames it over the target and flushes the folder;
  // once, as the last call.
  Result<void> commit();

  const std::filesystem::path& temporary() const { return temporary_; }

 private:
  AtomicStream() = default;
  Fd fd_;
  std::filesystem::path temporary_;  // empty once renamed
  std::filesystem::path folder_;
  std::string name_;
  std::function<void(const std::filesystem::path&)> before_rename_;
};

// Replaces `target` with `bytes`. Missing parent folders are created (see
// AtomicWrite::folder_mode).
std::expected<void, Error> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                        const AtomicWrite& how = {});

// write_atomic with kPrivateMode, in folders made kPrivateFolderMode: a
// file of per-user state that nobody else may read.
inline std::expected<void, Error> write_private(const std::filesystem::path& target, std::string_view bytes) {
  return write_atomic(target, bytes, AtomicWrite{.mode = kPrivateMode, .folder_mode = kPrivateFolderMode});
}

}  // namespace sys
