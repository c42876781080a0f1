#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "platform/sys/fd.h"

// Opening a file that anyone who can write to an agent's folders may have
// swapped for something else between its listing and its reading: a FIFO
// (whose open would wait for a writer for ever), a device or a link. Safe
// from any thread.
namespace usage {

enum class Links : bool { Refuse, Follow };

struct RegularFile {
  sys::Fd fd;
  struct stat st {};  // of the open descriptor, so of what is read
};

// The file open for reading, or nothing when it cannot be opened or is not
// a regular file once open. The open never waits (O_NONBLOCK, which a
// regular file's reads ignore); with Links::Refuse a link in the last
// component is not followed but refused.
std::optional<RegularFile> open_regular(const std::filesystem::path& path, Links links = Links::Refuse);

}  // namespace usage
