// Any bytes as what git printed for the squash search: the candidate log,
// the layer log, a diff for the patch identity, path lists and times.
// None may crash, and what they accept must hold to the formats: object
// ids are ids, cherry-pick ids are lower-case hex of 7 digits or more, and
// a path git quoted unquotes to UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text/utf8.h"
#include "usage_squash/squash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto candidates = usage_squash::read_candidates(bytes)) {
    for (const auto& c : *candidates) {
      if (!usage_squash::is_oid(c.commit) || !usage_squash::is_oid(c.parent) || !usage_squash::is_oid(c.tree)) {
        std::abort();
      }
      for (const auto& path : c.paths) {
        if (path.empty()) std::abort();
        const bool quoted = path.size() >= 2 && path.starts_with('"') && path.ends_with('"');
        if (auto plain = usage_squash::unquote_path(path); plain && quoted && !text::is_valid_utf8(*plain)) {
          std::abort();
        }
      }
    }
  }
  if (auto log = usage_squash::read_layer_log(bytes)) {
    if (log->size() > usage_squash::kLayerLogLimit) std::abort();
    for (const auto& commit : *log) {
      if (!usage_squash::is_oid(commit.commit)) std::abort();
      for (const auto& id : commit.picked_from) {
        if (id.size() < 7 || id.find_first_not_of("0123456789abcdef") != std::string::npos) std::abort();
      }
    }
  }
  const auto first = usage_squash::patch_identity(bytes);
  if (first != usage_squash::patch_identity(bytes)) std::abort();
  (void)usage_squash::read_paths(bytes);
  (void)usage_squash::read_seconds(bytes);
  (void)usage_squash::unquote_path(bytes);
  return 0;
}
