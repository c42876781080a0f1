// The host's side of a sync pass against a scripted host: what each of the
// host's refusals of a load or a save means to the pass.
#include "korvale-desktop/canvas/host_copy/host_copy_jobs.h"

#include <gtest/gtest.h>

#include "korvale-desktop/testing/hub_fixtures.h"

namespace korvale_desktop::canvas {
namespace {

namespace body = host_wire::body;
namespace rs = app_core::remote_sync;
using korvale_desktop::testing::HubOnHost;
using korvale_desktop::testing::is;
using korvale_desktop::testing::ScriptedHost;

// Runs each case through both host_load and host_push, since the two share one error mapping and
// must report the same kind and text. The last case puts "read-only" and "not connected" into an
// Internal error's message and still expects Other, which pins down that the wording never decides
// the kind.
TEST(HostCopyJobs, TheHostsRefusalsAreTakenByTheirKind) {
  const struct {
    const char* what;
    std::vector<std::string> capabilities;
    std::optional<host_wire::FrameBody> refusal;  // none: the capability is missing
    // What the load and the save must both report, including the prefix put before the host's own
    // words.
    rs::Error error;
  } cases[] = {
      {"no canvas documents kept",
       {},
       std::nullopt,
       {rs::Error::Kind::NoDocuments, "protocol error: this korvaled does not keep canvas documents"}},
      {"driven by another desktop",
       {"workspace"},
       host_wire::error_response(host_wire::ErrorCode::CapabilityUnavailable, std::string(host_wire::kReadOnly)),
       {rs::Error::Kind::ReadOnly, "protocol error: read-only: another desktop is driving this host"}},
      {"a canvas too large",
       {"workspace"},
       host_wire::error_response(host_wire::ErrorCode::TooLarge, "workspace: the canvas is too large"),
       {rs::Error::Kind::Other, "protocol error: workspace: the canvas is too large"}},
      {"a refusal in the words of another kind",
       {"workspace"},
       host_wire::error_response(host_wire::ErrorCode::Internal, "read-only: not connected"),
       {rs::Error::Kind::Other, "protocol error: read-only: not connected"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHost host(c.capabilities);
    // Only the two document requests get the case's refusal; for anything else the script gives no
    // answer of its own.
    host.on([&](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
      if (is<body::WorkspaceLoad>(request) || is<body::WorkspaceSave>(request)) return c.refusal;
      return std::nullopt;
    });
    // Declared after the host, so it is destroyed first in each round.
    HubOnHost rig;
    rig.connect(host);

    // The trailing call runs the returned closure right here, so the test thread does the waiting.
    const auto loaded = host_load(rig.hub(), "ws")();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, c.error.kind);
    EXPECT_EQ(loaded.error().text(), c.error.text());

    // An empty object with no base revision is enough, as these cases refuse a save whatever it
    // carries.
    const auto pushed = host_push(rig.hub(), "ws")(json::Tree::object(), std::nullopt);
    const auto* failed = std::get_if<rs::push_result::Failed>(&pushed);
    // Stops the test on a wrong alternative, because the checks below dereference the pointer.
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error.kind, c.error.kind);
    EXPECT_EQ(failed->error.text(), c.error.text());
  }
}

}  // namespace
}  // namespace korvale_desktop::canvas
