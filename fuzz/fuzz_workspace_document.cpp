// Any bytes as a canvas document file: through the direct reader and the
// generic value, then validation. Nothing may crash; whatever reads must
// write a text that reads back and writes again to the very same text, in
// both the file and the value form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/validate.h"
#include "model/workspace_document.h"
#include "platform/json/tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = model::workspace::from_text(text);
  if (!doc) return 0;
  (void)model::validate::validate_document(*doc);

  const std::string first = model::workspace::file_bytes(*doc);
  auto again = model::workspace::from_text(first);
  if (!again) std::abort();
  if (model::workspace::file_bytes(*again) != first) std::abort();

  auto from_value = model::workspace::from_value(model::workspace::to_value(*doc));
  if (!from_value || model::workspace::file_bytes(*from_value) != first) std::abort();

  model::WorkspaceDocument copy = *again;
  (void)copy.allocate_node_id();
  (void)model::workspace::mark_foreign(copy);
  return 0;
}
