#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "store/io_error.h"

// Whole-file replacement that a reader never sees half done.
//
// The bytes go to a fresh temporary file beside the target
// (".{name}.tmp-{pid}-{n}"), which is flushed to disk and renamed over the
// target; the folder is flushed last so the new entry survives a power cut.
// Until the rename a failure leaves the target exactly as it was and removes
// the temporary file.
namespace store::atomic {

// Mode for secrets and tokens: owner read and write only.
inline constexpr mode_t kPrivateMode = 0600;

// Replaces `target` with `bytes`. Missing parent folders are created (0777
// before the umask). Without `mode` the file gets 0666 less the umask; with
// one it gets exactly that mode, set on the temporary file before its first
// byte is written, so a secret is never readable by others at any moment.
std::expected<void, IoError> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                          std::optional<mode_t> mode = std::nullopt);

// write_atomic with kPrivateMode.
inline std::expected<void, IoError> write_private(const std::filesystem::path& target, std::string_view bytes) {
  return write_atomic(target, bytes, kPrivateMode);
}

namespace testing {
// Called with the temporary file's path after it is complete and flushed and
// before the rename: lets a test stop the process exactly there. Null (the
// default) in every program.
using BeforeRename = void (*)(const std::filesystem::path& temporary);
void set_before_rename(BeforeRename hook);
}  // namespace testing

}  // namespace store::atomic

namespace store {
using atomic::write_atomic;
using atomic::write_private;
}  // namespace store
