// Any bytes as the kept "team/org.json" or "team/shared.json", or as a
// service answer read as an organisation view: a view that reads writes
// back to a text that reads as the same view, and the pull state always
// reads (defaults for anything else).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "account/team.h"
#include "entitlement/org_view.h"
#include "platform/json/tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto view = entitlement::org::read_view(text)) {
    auto back = entitlement::org::read_view(entitlement::org::write_view(*view));
    if (!back || !(*back == *view)) std::abort();
  }
  if (auto tree = json::parse_tree(text)) {
    (void)entitlement::org::view_from_tree(*tree);
    (void)entitlement::org::invitations_from_tree(*tree);
    (void)entitlement::org::shared_doc_from_tree(*tree);
  }
  const auto state = account::team::read_state(text);
  if (account::team::read_state(account::team::write_state(state)) != state) std::abort();
  (void)account::team::shared_path("/s", text);
  return 0;
}
