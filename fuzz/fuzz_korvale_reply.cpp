// Any byte sequence as what the korvale tool reads from outside: a bridge
// reply line (then printed the ways the verbs print it), a hook payload on
// standard input, a batch's JSON argument and a portal's screenshot text.
// Nothing may crash or hang; a reply that decodes must encode and decode
// back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge_wire/frame.h"
#include "korvale-cli/verbs/portal.h"
#include "korvale-cli/verbs/verbs.h"

namespace {

using bridge_wire::WireResponse;

// What the verbs print of a reply they accept.
void print(const WireResponse& response) {
  namespace verbs = korvale_cli::verbs;
  if (const auto* r = response.get_if<WireResponse::Roster>()) {
    (void)verbs::label(r->you);
    for (const auto& p : r->peers) (void)verbs::label(p);
    for (const auto& p : r->cross_canvas_peers) {
      if (p.task_address) (void)p.task_address->canonical();
    }
    for (const auto& n : r->notes) (void)verbs::note_place(n.host);
  }
  if (const auto* r = response.get_if<WireResponse::Peers>()) (void)verbs::json(r->peers);
  if (const auto* r = response.get_if<WireResponse::Tasks>()) (void)verbs::json(r->tasks);
  if (const auto* r = response.get_if<WireResponse::NextTask>()) (void)verbs::json(r->task);
  if (const auto* r = response.get_if<WireResponse::TaskResult>()) (void)verbs::json(r->result);
  if (const auto* r = response.get_if<WireResponse::Notes>()) (void)verbs::json(r->notes);
  if (const auto* r = response.get_if<WireResponse::Portal>()) {
    if (const auto* shot = r->reply.get_if<bridge_wire::portal::PortalReply::Screenshot>()) {
      (void)korvale_cli::portal::base64_decode(shot->png_base64);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto reply = bridge_wire::decode_line<bridge_wire::WireReply>(bytes)) {
    const std::string line = bridge_wire::encode_line(*reply);
    auto again = bridge_wire::decode_line<bridge_wire::WireReply>(line);
    if (!again || !(*again == *reply)) std::abort();
    print(reply->response);
  }

  if (auto name = korvale_cli::verbs::hook_event_name(bytes)) {
    if (name->empty()) std::abort();
  }
  if (auto members = korvale_cli::verbs::batch_members(bytes)) {
    if (members->empty()) std::abort();
  }
  if (auto png = korvale_cli::portal::base64_decode(bytes)) {
    if (png->size() > bytes.size()) std::abort();
  }
  return 0;
}
