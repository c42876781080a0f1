// Any bytes as the sidebar registry file: read, migrated as from version 1,
// walked. Nothing may crash; whatever reads must write a text that reads
// back and writes again to the very same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/registry.h"
#include "platform/json/tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse_tree(text);
  if (!value) return 0;
  (void)model::registry::WorkspaceGroupDocument::migrate(1, *value);
  auto doc = model::registry::from_value(*value);
  if (!doc) return 0;

  const std::string first = model::registry::encode_file(*doc);
  auto again = json::read<model::registry::WorkspaceGroupDocument>(first);
  if (!again || model::registry::encode_file(*again) != first) std::abort();

  const store::StateRoot root{"/state", store::RootOrigin::CommandLine};
  for (const auto& workspace : doc->virtual_workspaces) {
    const std::string id = model::registry::next_canvas_id(workspace);
    for (const auto* canvas : model::registry::all_canvases(workspace)) {
      if (canvas->id == id) std::abort();
      if (auto path = model::registry::document_path(root, *canvas)) {
        if (path->parent_path() != "/state/workspaces") std::abort();
      }
    }
  }
  return 0;
}
