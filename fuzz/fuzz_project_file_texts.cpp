// Any byte sequence as what the project file library reads from outside:
// git's status output, a shared file's name from a desktop, a shared path,
// and a piece's base64. None of them fails or hangs, and what they give
// keeps its promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "files/project.h"
#include "files/shared.h"
#include "platform/base64/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  (void)files::parse_status(bytes, "");
  (void)files::parse_status(bytes, "sub/");

  const std::string name = files::shared::clean_name(bytes);
  if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) {
    std::abort();
  }
  if (auto shared = files::shared::shared_name(bytes)) {
    if (shared->empty() || shared->front() == '.' || shared->find_first_of("/\\") != std::string::npos) std::abort();
  }

  if (auto decoded = base64::decode_strict(bytes)) {
    if (base64::encode(*decoded) != bytes) std::abort();
  }
  (void)files::lower_case(bytes);
  return 0;
}
