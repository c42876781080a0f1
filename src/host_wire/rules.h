#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "host_wire/body.h"

// The catalogue's rules as data: who sends each kind, which kinds the host
// serves at which stage of a connection, which are refused on a read-only
// connection and which a relaying connection may send, and the capability
// word a client checks before it sends a kind.
namespace host_wire::rules {

enum class Shape {
  Unit,
  Newtype,
  Struct
};

// Who sends a kind.
enum Sender : unsigned {
  kClient = 1u << 0,        // any attaching side
  kDesktop = 1u << 1,       // a desktop's host client
  kRelayingHost = 1u << 2,  // a host's relayer over a relaying connection
  kHost = 1u << 3,          // the host service
};

struct KindInfo {
  Kind kind;
  std::string_view name;
  Shape shape;
  unsigned senders;
  bool push;                    // sent by the host unasked, request id null
  bool served;                  // the host serves it from an attached connection
  bool refused_read_only;       // refused whatever its payload on a read-only connection
  bool relay;                   // a relaying connection may send it
  std::string_view capability;  // the word a desktop checks first; empty for none
};

const KindInfo& info(Kind kind);
const std::vector<KindInfo>& catalogue();

// A connection's stage as the host sees it.
enum class Stage {
  New,
  Handshaken,
  Attached
};

// What the host knows of a connection when a frame arrives.
struct ConnectionState {
  Stage stage = Stage::New;
  bool relaying = false;   // admitted with the access "relay"
  bool may_relay = false;  // the writer lease still lets it relay
  bool writable = false;   // the connection's writable flag
};

// Whether `body` is refused on a connection whose writable flag is clear:
// the kinds listed as such, terminal operations that change the host and
// file requests that write.
bool refused_read_only(const FrameBody& body);

// The general refusal the host answers `body` with on a connection in
// `state`, in the catalogue's order of checks: stage, relay, read-only,
// kinds the host does not serve. Nothing when the body is to be served
// (a kind the host serves, or ping, handshake_request or attach at the
// stage that takes them).
std::optional<FrameBody> refusal(const ConnectionState& state, const FrameBody& body);

// The capability words a desktop needs before it sends `body`: none, one,
// or two for the files requests that also need "share_files" or
// "note_text".
std::vector<std::string_view> required_capabilities(const FrameBody& body);

}  // namespace host_wire::rules
