// Each host request of the desktop: the kind it sends and the reply it
// takes, against a host that announces every capability.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "host_client/host_client.h"
#include "host_client/testing/fake_host.h"

namespace host_client::client {
namespace {

using namespace std::chrono_literals;
namespace body = hw::body;

// One request traced end to end: the call to make, the kind name the host should see, and the
// reply it is handed.
struct Row {
  // Used in failure messages only, to show which row broke.
  std::string method;
  std::function<bool(const HostClient&)> call;  // true on success
  std::string kind;                             // what goes on the wire
  hw::FrameBody reply;
};

// Drops the value and tells only that there was no error. An empty optional passes too, so rows
// using it rely on the kind check in the loop to show that a request really went out.
template <typename R>
bool ok(const std::expected<R, ClientError>& result) {
  return result.has_value();
}

TEST(HostRequests, EachMethodSendsItsKindAndTakesItsReply) {
  // The row lambdas capture layer and portal by reference, so both must be declared before rows
  // and outlive it.
  const hw::bridge::LayerKey layer{"w", "c", "base"};
  const hw::portal::PortalRef portal{layer, 3};
  // Rows that compare a value, such as 2 for remove_canvas or 9 for relay_plan, also show that the
  // right field is taken from the reply. Their call to value() throws on an error, and the
  // exception surfaces at result.get().
  const std::vector<Row> rows = {
      {"terminal", [](auto& c) { return ok(c.terminal(hw::terminal::op::List{})); }, "terminal_operation",
       body::TerminalOperationResult{hw::terminal::result::Terminals{}}},
      {"files", [](auto& c) { return ok(c.files(hw::files::request::WriteNote{})); }, "files",
       body::FilesReplied{hw::files::reply::Done{}}},
      {"journal", [](auto& c) { return ok(c.journal(5)); }, "journal_query", body::Journal{}},
      {"audit_read", [](auto& c) { return c.audit_read(0, 10).value().has_value(); }, "audit_read",
       body::AuditRecords{{"line"}, 1}},
      {"login_path", [](auto& c) { return c.login_path().value() == "/usr/bin"; }, "login_path",
       body::LoginPathIs{"/usr/bin"}},
      {"list_directory", [](auto& c) { return ok(c.list_directory({})); }, "directory_list", body::DirectoryListed{}},
      {"workspace_load", [](auto& c) { return ok(c.workspace_load("w")); }, "workspace_load", body::WorkspaceLoaded{}},
      {"workspace_save", [](auto& c) { return ok(c.workspace_save({})); }, "workspace_save", body::WorkspaceSaved{}},
      {"find_programs", [](auto& c) { return c.find_programs({"git"}).value().size() == 1; }, "find_programs",
       body::ProgramsFound{{"git"}}},
      {"remove_canvas", [](auto& c) { return c.remove_canvas("w", "c", std::nullopt).value() == 2u; }, "canvas_remove",
       body::CanvasRemoved{2}},
      {"portal_frame", [](auto& c) { return ok(c.portal_frame({})); }, "portal_frame", body::PortalFrameData{}},
      {"portal_input", [&](auto& c) { return ok(c.portal_input(portal, "https://x.test", {})); }, "portal_input",
       body::PortalReplied{}},
      {"portal_close", [&](auto& c) { return ok(c.portal_close(portal)); }, "portal_close", hw::ok_response()},
      {"portal_adopt", [&](auto& c) { return ok(c.portal_adopt(portal, "t")); }, "portal_adopt", hw::ok_response()},
      {"bridge_sync", [](auto& c) { return c.bridge_sync({}).value() == "w-1.sock"; }, "bridge_sync",
       body::BridgeSynced{"w-1.sock"}},
      {"bridge_queue", [&](auto& c) { return ok(c.bridge_queue(layer)); }, "bridge_queue", body::BridgeQueued{}},
      {"bridge_outbox_within", [&](auto& c) { return ok(c.bridge_outbox_within(layer, 5s)); }, "bridge_outbox",
       body::BridgeOutboxItems{}},
      {"bridge_forward", [&](auto& c) { return ok(c.bridge_forward(layer, "laptop", {})); }, "bridge_forward",
       body::BridgeForwarded{hw::bridge::outcome::Accepted{true}}},
      {"forward_ack", [&](auto& c) { return ok(c.forward_ack(layer, "i")); }, "forward_ack", hw::ok_response()},
      {"forward_reject", [&](auto& c) { return ok(c.forward_reject(layer, "i", "r")); }, "forward_reject",
       hw::ok_response()},
      {"relay_plan", [&](auto& c) { return c.relay_plan(layer, {}).value() == 9u; }, "relay_plan",
       body::RelayPlanStored{9}},
      {"relay_claim", [&](auto& c) { return c.relay_claim(layer).value().has_value(); }, "relay_claim",
       body::RelayClaimed{hw::relay::grant::Granted{5000}}},
      {"askpass_offer", [](auto& c) { return c.askpass_offer({}).value(); }, "askpass_offer", hw::ok_response()},
      {"usage_stats_pull", [](auto& c) { return ok(c.usage_stats_pull({})); }, "usage_stats_pull",
       body::UsageStatsBatch{}},
      {"usage_stats_done", [](auto& c) { return ok(c.usage_stats_done(body::UsageStatsAck{})); }, "usage_stats_ack",
       hw::ok_response()},
      {"usage_stats_clear", [](auto& c) { return ok(c.usage_stats_clear("me")); }, "usage_stats_clear",
       hw::ok_response()},
  };
  // Every capability is announced because a method whose capability is absent returns without
  // sending, and the loop would have no request to receive.
  testing::FakeHost host({.capabilities = hw::all_capabilities()});
  auto attached = HostClient::connect_over_until(host.client_stream(), "t", "d", hw::Access::Writable, false,
                                                 remote_capabilities(), std::nullopt);
  ASSERT_TRUE(attached) << attached.error().text();
  // Refers to the client held by attached, which therefore has to live until the loop is done.
  const HostClient& client = *attached->client;
  for (const auto& row : rows) {
    // The call waits for its reply, so it runs on another thread while this one plays the host.
    // launch::async is required: a deferred call would not start before get(), after host.next()
    // had already waited for its request.
    auto result = std::async(std::launch::async, [&] { return row.call(client); });
    auto request = host.next();
    ASSERT_TRUE(request) << row.method;
    EXPECT_EQ(request->body.kind_name(), row.kind) << row.method;
    // Answers the very request just received, so the reply reaches the call that is waiting for
    // it.
    host.reply(*request, row.reply);
    // get() waits for the call to finish before the next row starts, so one request at a time is
    // under way and each reply belongs to its own row.
    EXPECT_TRUE(result.get()) << row.method;
  }
}

// Shows the difference from the typed methods: a reply of an unrelated kind is still a value, and
// only an error response turns into an error.
TEST(HostRequests, UsageRequestReturnsEveryReplyButARefusal) {
  // The single capability that usage_stats_request checks is enough here.
  testing::FakeHost host({.capabilities = {"usage_stats"}});
  auto attached = HostClient::connect_over_until(host.client_stream(), "t", "d", hw::Access::Writable, false,
                                                 remote_capabilities(), std::nullopt);
  ASSERT_TRUE(attached);
  // Each reply is paired with the text expected from the lambda below: a kind name for a returned
  // reply, the error text for a refusal.
  const std::vector<std::pair<hw::FrameBody, std::string>> cases = {
      {hw::ok_response(), "response"},
      {body::Pong{}, "pong"},
      {hw::error_response(hw::ErrorCode::CapabilityUnavailable, "no usage statistics here"),
       "protocol error: no usage statistics here"},
  };
  for (const auto& [reply, expected] : cases) {
    // Folds both outcomes into one string so that a single comparison covers them. Pong comes back
    // as a value and gives "pong"; the error response gives "protocol error: " followed by the
    // host's sentence.
    auto result = std::async(std::launch::async, [&] {
      auto r = attached->client->usage_stats_request(body::UsageStatsAck{});
      return r ? std::string(r->kind_name()) : r.error().text();
    });
    // The same UsageStatsAck is sent in each case, so the result depends on the reply alone.
    auto request = host.next();
    ASSERT_TRUE(request);
    host.reply(*request, reply);
    EXPECT_EQ(result.get(), expected);
  }
}

}  // namespace
}  // namespace host_client::client
