// Any bytes as the service's answer to a settings-sync list or put: an
// answer reads only as whole documents and a cursor, and what reads holds
// exactly the members the answer gave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "account/remote_doc.h"
#include "platform/json/tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = json::parse_tree(text);
  if (!tree) return 0;
  if (auto listing = account::listing_from_tree(*tree)) {
    if (!tree->is_object() || !tree->at("docs").is_array()) std::abort();
    if (listing->docs.size() != tree->at("docs").size()) std::abort();
    if (tree->at("cursor").get<std::uint64_t>() != listing->cursor) std::abort();
    for (size_t i = 0; i < listing->docs.size(); ++i) {
      if (tree->at("docs")[i].at("name").get<std::string>() != listing->docs[i].name) std::abort();
    }
  }
  if (auto doc = account::remote_doc_from_tree(*tree)) {
    if (tree->at("blob").get<std::string>() != doc->blob) std::abort();
  }
  return 0;
}
