#include "usage/side_file/side_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace usage {

std::optional<std::string> read_side_file(const std::filesystem::path& path) {
  std::error_code error;
  // A FIFO or a device named like the file must not block or stream forever.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  bytes.resize(kMaxSideFileBytes + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() > kMaxSideFileBytes) return std::nullopt;
  return bytes;
}

}  // namespace usage
