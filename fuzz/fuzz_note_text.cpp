// Note titles, texts and note paths come from canvas documents that agents
// and other desktops write. Any bytes give a clean file name, a note file
// inside its workspace folder or none, and a height within the grow limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvale-desktop/canvas/notes/rules/note_rules.h"
#include "platform/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace rules = korvale_desktop::canvas::note_rules;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string name = korvale_desktop::canvas::file_nodes::note_file_name(bytes);
  if (!text::is_valid_utf8(name) || !name.ends_with(".md") || text::char_count(name) > 120 + 8 + 3) std::abort();
  if (name.find_first_of("/\\|:*?\"<>") != std::string::npos) std::abort();
  for (unsigned char c : name) {
    if (c < 32 || c == 127) std::abort();
  }

  const std::filesystem::path root = "/fuzz-state";
  if (auto file = rules::local_file(root, "ws:main", model::NodeId{7}, std::string(bytes))) {
    const auto relative = file->lexically_normal().lexically_relative(root / "workspaces/ws");
    if (relative.empty() || *relative.begin() == "..") std::abort();
  }

  model::StoredNode node;
  node.kind = model::NodeKind::MarkdownNote;
  node.width = size == 0 ? 0 : static_cast<float>(data[0]) * 4;
  const float height = rules::grown_height(node, bytes);
  if (height < 0 || height > 960 || static_cast<int>(height) % 24 != 0) std::abort();
  return 0;
}
