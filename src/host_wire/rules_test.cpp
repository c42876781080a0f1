/*
 * Checks the catalogue's totals, the refusals for each connection state and the capability words.
 * Refusals are compared as text: describe() flattens the optional answer to one string, so a table
 * of state, body and expected string covers the whole decision. The cases build ConnectionState by
 * hand, so no live connection is needed.
 */
#include "host_wire/rules.h"

#include <gtest/gtest.h>

namespace host_wire::rules {
namespace {

using S = Stage;

std::string describe(const std::optional<FrameBody>& answer) {
  if (!answer) return "served";
  // The refusals under test build their Response with error_response(), so the error is read
  // without checking that there is one. Its text is the code's name, a colon and the message.
  if (const auto* r = std::get_if<body::Response>(&*answer)) return r->payload.error()->text();
  if (const auto* u = std::get_if<body::UnsupportedOperation>(&*answer)) return "unsupported " + u->operation;
  return "?";
}

TEST(Rules, CatalogueCounts) {
  // Each bool adds 0 or 1. The three shape totals, 8 + 35 + 37, make up the 80 rows, so adding a
  // kind means raising one of them, and relay or push too if its row sets that flag.
  int unit = 0, newtype = 0, inline_struct = 0, relay = 0, push = 0;
  for (const KindInfo& k : catalogue()) {
    unit += k.shape == Shape::Unit;
    newtype += k.shape == Shape::Newtype;
    inline_struct += k.shape == Shape::Struct;
    relay += k.relay;
    push += k.push;
    EXPECT_EQ(kind_name(k.kind), k.name);
    // A kind that the host serves must come from the other side, so its senders may not include
    // the host's bit.
    if (k.served) {
      EXPECT_FALSE(k.senders & kHost) << k.name;
    }
  }
  EXPECT_EQ(unit, 8);
  EXPECT_EQ(newtype, 35);
  EXPECT_EQ(inline_struct, 37);
  EXPECT_EQ(relay, 7);
  EXPECT_EQ(push, 10);
}

TEST(Rules, StagesRelayReadOnlyAndUnserved) {
  // Values follow the member order stage, relaying, may_relay, writable; those left out are false.
  const ConnectionState fresh{S::New};
  const ConnectionState handshaken{S::Handshaken};
  const ConnectionState writable{S::Attached, false, false, true};
  const ConnectionState read_only{S::Attached, false, false, false};
  // Writable is false on purpose: the outbox case is served here but refused for read_only, which
  // shows that the relay check replaces the writable check.
  const ConnectionState relaying{S::Attached, true, true, false};
  const ConnectionState relay_revoked{S::Attached, true, false, false};
  const std::string not_attached = "AuthenticationFailed: handshake and attach must come before operations";
  const std::string ro = "CapabilityUnavailable: read-only: another desktop is driving this host";
  const std::string relay_only = "CapabilityUnavailable: a relaying connection may only relay";

  const FrameBody ping = body::Ping{};
  const FrameBody hello = body::HandshakeRequest{client_handshake_request()};
  const FrameBody attach = body::Attach{{"d", "t", Access::Writable, false}};
  const FrameBody list = body::TerminalOperation{terminal::op::List{}};
  const FrameBody input = body::TerminalOperation{terminal::op::Input{1, {}, 0, false}};
  const FrameBody read_file = body::Files{files::request::Read{"r", "p"}};
  const FrameBody write_note = body::Files{files::request::WriteNote{}};
  const FrameBody load = body::WorkspaceLoad{{"w"}};
  const FrameBody save = body::WorkspaceSave{};
  const FrameBody outbox = body::BridgeOutbox{};
  const FrameBody queue = body::BridgeQueue{};
  const FrameBody clear = body::UsageStatsClear{"c"};
  const FrameBody pong = body::Pong{};
  const FrameBody response = ok_response();

  // The body is held by reference. Temporaries such as FrameBody(body::NotesSubscribe{}) stay
  // alive as long as the array, because brace initialisation of an aggregate extends their
  // lifetime.
  const struct {
    ConnectionState state;
    const FrameBody& body;
    std::string want;
  } cases[] = {
      {fresh, ping, "served"},
      {fresh, hello, "served"},
      {fresh, attach, not_attached},
      {fresh, list, not_attached},
      {handshaken, hello, not_attached},
      {handshaken, attach, "served"},
      {handshaken, ping, "served"},
      {writable, list, "served"},
      {writable, input, "served"},
      {writable, attach, "unsupported attach"},
      {writable, hello, "unsupported handshake_request"},
      {writable, pong, "unsupported pong"},
      {writable, response, "unsupported response"},
      {read_only, list, "served"},
      {read_only, input, ro},
      {read_only, read_file, "served"},
      {read_only, write_note, ro},
      {read_only, load, "served"},
      {read_only, save, ro},
      {read_only, clear, "served"},
      {read_only, queue, "served"},
      {read_only, outbox, ro},
      {read_only, FrameBody(body::NotesSubscribe{}), "served"},
      {read_only, FrameBody(body::CanvasRemove{}), ro},
      {read_only, FrameBody(body::Shutdown{true}), ro},
      {relaying, outbox, "served"},
      {relaying, load, relay_only},
      {relaying, queue, relay_only},
      {relaying, attach, relay_only},
      {relaying, ping, "served"},
      {relay_revoked, ping, ro},
      {relay_revoked, outbox, ro},
      {relay_revoked, load, relay_only},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(refusal(c.state, c.body)), c.want) << c.body.kind_name();
  }
}

TEST(Rules, CapabilityWords) {
  EXPECT_TRUE(required_capabilities(FrameBody(body::Ping{})).empty());
  EXPECT_EQ(required_capabilities(FrameBody(body::RelayPlan{})),
            std::vector<std::string_view>{"bridge_federation_service"});
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  // The comparison also fixes the order, with the row's word first.
  EXPECT_EQ(required_capabilities(FrameBody(body::Files{files::request::Share{}})),
            (std::vector<std::string_view>{"project_files", "share_files"}));
  EXPECT_EQ(required_capabilities(FrameBody(body::Files{files::request::ReadNote{}})),
            (std::vector<std::string_view>{"project_files", "note_text"}));
  EXPECT_EQ(required_capabilities(FrameBody(body::Files{files::request::Read{}})),
            std::vector<std::string_view>{"project_files"});
  // Catches a misspelt word in a row: each non-empty one must also appear in kCapabilities.
  for (const KindInfo& k : catalogue()) {
    if (k.capability.empty()) continue;
    bool known = false;
    for (std::string_view w : kCapabilities) known = known || w == k.capability;
    EXPECT_TRUE(known) << k.capability;
  }
}

}  // namespace
}  // namespace host_wire::rules
