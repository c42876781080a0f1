#include <gtest/gtest.h>

#include <set>

#include "host_wire/body.h"
#include "host_wire/rules.h"
#include "platform/json/tree.h"

namespace host_wire {
namespace {

bridge::LayerKey layer() { return {"w1", "c1", "base"}; }

bridge::Topology topology() {
  bridge::Topology t{layer()};
  t.agents.push_back({7, "ada", "reviewer", "codex", true, std::nullopt});
  t.notes.push_back({8, "plan", false, "notes/plan.md", "m2"});
  t.portals.push_back({9, "docs", "https://example.org", bridge::PortalProfile::Workspace});
  t.edges.push_back({7, 8, bridge::ConnectionKind::Context});
  t.revision = 12;
  return t;
}

bridge_wire::TaskDelivery delivery() {
  bridge_wire::TaskDelivery d;
  d.id = "task-1-1";
  d.sender = "terminal-7";
  d.recipient = "terminal-8";
  d.created_at_ms = 1700;
  d.prompt = "review the diff";
  return d;
}

bridge::OutboxItem outbox_item() { return {"item-1", "local", 3, bridge::forwarded::Task{delivery(), 4}}; }

attention::AttentionUpdate attention_update() {
  return {"w1:c1:7", attention::event::StatusChanged{
                         {attention::State::NeedsInput, "waiting", attention::Source::Hook, 95, 1700000000000}}};
}

portal::PortalRef portal_ref() { return {layer(), 9}; }

// One value of every kind, in catalogue order.
std::vector<FrameBody> samples() {
  using namespace body;
  terminal::TerminalRecords records{3, 1700, false, {}};
  records.items.push_back({1, terminal::event::Output{Bytes{104, 105, 0, 255}}});
  records.items.push_back({2, terminal::event::Bell{}});
  relay::RelayPlan plan{"desktop-1", 5, {}};
  plan.machines.push_back({"m2", relay::target::Ssh{"host.example", "me", 2222, "/opt/korvaled"},
                           relay::readiness::Paused{"signing in"}, topology(), false});
  files::reply::Listing listing{{{"a.txt", "a.txt", false}, {"src", "src", true}}, false};
  usage::Batch batch;
  batch.spool_id = "s1";
  batch.facts.push_back({1, json::Raw{R"({"v":1})"}});
  batch.last_seq = 1;
  batch.gap = usage::Gap{1, 1, usage::GapReason::Evicted};
  batch.periods.push_back({100, std::nullopt});
  batch.host_name = "box";
  return {
      body::HandshakeRequest{client_handshake_request()},
      Handshake{{1, 1, {"notes"}, 1700}},
      body::Attach{{"desktop-1", "token", Access::Writable, true}},
      body::AttachmentAdmission{admission::Admitted{Access::Writable, new_lease()}},
      TerminalOperation{terminal::op::Resize{7, 120, 40}},
      TerminalOperationResult{terminal::result::Created{7}},
      TerminalRecords{records},
      UnsupportedOperation{"pong"},
      Response{ProtocolResponse::error(ErrorCode::NotFound, "terminal 9 does not exist")},
      Ping{},
      Pong{},
      Shutdown{true},
      ShutdownAccepted{},
      ShutdownRefused{3},
      BridgeSync{topology()},
      BridgeSynced{"w-0123.sock"},
      AttentionSubscribe{},
      AttentionSnapshot{{attention_update()}},
      Attention{{"w1:c1:7", attention::event::Bell{}}},
      IntentsSubscribe{},
      CanvasIntent{
          {"intent-1-1", layer(), 7, canvas::intent::PortalCreate{"docs", "https://x", canvas::PortalSize{800, 600}}}},
      IntentResult{"intent-1-1", canvas::outcome::Recruited{11, "bob"}},
      NotesSubscribe{},
      NoteChanged{"w1", "c1@review", 8},
      PortalFrame{{portal_ref(), "https://x", true, 800, true}},
      PortalFrameData{{std::nullopt, "https://x", "X", 1024, 768, {{"t1", "https://p"}}, false, {}, 0}},
      PortalInput{portal_ref(), "https://x", {bridge_wire::portal::PortalOp::Navigate{"https://y"}}},
      PortalReplied{{bridge_wire::portal::PortalReply::Navigated{"https://y", "Y"}}},
      PortalClose{portal_ref()},
      PortalAdopt{portal_ref(), "target-1"},
      BridgeQueue{layer()},
      BridgeQueued{{{"t1", 7, 8, 1700, std::nullopt}, {"t2", 7, 9, 1701, "usage limit"}}},
      BridgeOutbox{layer()},
      BridgeOutboxItems{{outbox_item()}},
      BridgeForward{layer(), "m2", outbox_item()},
      BridgeForwarded{bridge::outcome::Accepted{true}},
      RelayPlan{layer(), plan},
      RelayPlanStored{12},
      RelayClaim{layer()},
      RelayClaimed{relay::grant::Granted{5000}},
      AskpassOffer{{"/usr/bin/korvale", "/run/askpass.sock", "tok", "m2"}},
      ForwardAck{layer(), "item-1"},
      ForwardReject{layer(), "item-1", "not delivered after 10 minutes: busy"},
      WorkspaceLoad{{"ws_1"}},
      WorkspaceLoaded{{3, JsonValue{R"({"schema_version":1})"}}},
      WorkspaceSave{{"ws_1", JsonValue{R"({"b":1,"a":2})"}, std::nullopt}},
      WorkspaceSaved{workspace::outcome::Conflict{7, std::nullopt}},
      DirectoryList{{"/home/me", std::nullopt}},
      DirectoryListed{{"/home/me", std::nullopt, {{"src", false}, {".git", true}}, false}},
      AccessChanged{Access::ReadOnly},
      FindPrograms{{"codex", "claude"}},
      ProgramsFound{{"codex"}},
      JournalQuery{1700},
      Journal{{{1700, "w1:c1:7", attention::State::TurnDone, std::nullopt}}},
      Files{files::request::ReadBytes{"~/p", "a.bin", 0, std::nullopt}},
      FilesReplied{listing},
      AuditRead{0, 500},
      AuditRecords{{R"({"seq":1})"}, 1},
      UrlsSubscribe{},
      OpenUrl{"https://example.org"},
      CanvasRemove{"w1", "c1", std::nullopt},
      CanvasRemoved{2},
      LoginPath{},
      LoginPathIs{"/usr/bin:/bin"},
      UsageStatsConfig{{"consumer-1", true, 100, std::nullopt}},
      UsageStatsPull{{"consumer-1", std::nullopt, 0, 524288}},
      UsageStatsBatch{batch},
      UsageStatsAck{{"consumer-1", "s1", 1}},
      UsageStatsClear{"consumer-1"},
      OutboxSubscribe{},
      OutboxChanged{{"w1", "main", "base"}},
      DriverState{false},
      CheckoutWatch{"~/project"},
      CheckoutMoved{"~/project"},
      MachineNote{{"ws", "main", "base"}, "far", "waiting for sign-in to far"},
      RelayAttend{{"ws", "main", "base"}, true, true},
      StampAsk{7, {"ws", "main", "base"}, "task-1", std::nullopt, "far"},
      StampGiven{7, relay::stamp_answer::Line{"Sender is on the home machine, branch main at 1a2b3c4."}},
      MachineReach{relay::target::Ssh{"far", "me", 2222, "~/.korvale/bin/korvale-server"},
                   relay::reach_op::Failed{3, false, "waiting for sign-in to me@far:2222"}},
      MachineTurn{{false, 0, 4000, "waiting for sign-in to me@far:2222"}},
  };
}

std::string read_error(std::string_view text) {
  auto r = read_body(text);
  EXPECT_FALSE(r.has_value()) << text;
  return r ? std::string() : r.error().message;
}

// The "payload" text of a written body, or "" for a unit kind.
std::string payload_text(const std::string& written) {
  const size_t at = written.find(",\"payload\":");
  if (at == std::string::npos) return "";
  return written.substr(at + 11, written.size() - at - 12);
}

TEST(FrameBody, EveryKindRoundTripsInEveryAcceptedShape) {
  const auto all = samples();
  ASSERT_EQ(all.size(), kKindCount);
  std::set<std::string_view> names;
  for (size_t k = 0; k < all.size(); ++k) {
    const FrameBody& body = all[k];
    SCOPED_TRACE(std::string(body.kind_name()));
    EXPECT_EQ(static_cast<size_t>(body.kind()), k);
    names.insert(body.kind_name());
    EXPECT_EQ(kind_from_name(body.kind_name()), body.kind());

    const std::string text = write_body(body);
    const std::string kind = "\"" + std::string(body.kind_name()) + "\"";
    ASSERT_EQ(text.rfind("{\"kind\":" + kind, 0), 0u) << text;
    auto back = read_body(text);
    ASSERT_TRUE(back) << back.error().text() << "\n" << text;
    EXPECT_EQ(*back, body) << text;

    const std::string payload = payload_text(text);
    const bool unit = rules::info(body.kind()).shape == rules::Shape::Unit;
    EXPECT_EQ(payload.empty(), unit) << text;
    const std::string content = unit ? "null" : payload;

    for (const std::string& other :
         {"{\"payload\":" + content + ",\"kind\":" + kind + "}",
          "{\"x\":[1,{\"kind\":2}],\"payload\":" + content + ",\"kind\":" + kind + ",\"y\":null}",
          "[" + kind + "," + content + "]"}) {
      auto again = read_body(other);
      ASSERT_TRUE(again) << again.error().text() << "\n" << other;
      EXPECT_EQ(*again, body) << other;
    }
    // The tree form names the same kind first.
    auto tree = json::parse_tree(text);
    ASSERT_TRUE(tree);
  }
  EXPECT_EQ(names.size(), kKindCount);
}

TEST(FrameBody, ShapesAreRefusedByKind) {
  for (const FrameBody& body : samples()) {
    const std::string kind = "\"" + std::string(body.kind_name()) + "\"";
    const rules::KindInfo& info = rules::info(body.kind());
    SCOPED_TRACE(std::string(body.kind_name()));
    switch (info.shape) {
      case rules::Shape::Unit:
        EXPECT_NE(read_error("{\"kind\":" + kind + ",\"payload\":{}}").find("expected unit variant FrameBody::"),
                  std::string::npos);
        break;
      case rules::Shape::Struct:
        EXPECT_EQ(read_error("{\"kind\":" + kind + "}"), "missing field `payload`");
        for (const char* wrong : {"[]", "\"x\"", "1", "true", "null"}) {
          const std::string error = read_error("{\"kind\":" + kind + ",\"payload\":" + wrong + "}");
          EXPECT_NE(error.find(", expected struct variant FrameBody::" + std::string(variant_name(body))),
                    std::string::npos)
              << error;
        }
        break;
      case rules::Shape::Newtype:
        EXPECT_EQ(read_error("{\"kind\":" + kind + "}"), "missing field `payload`");
        break;
    }
  }
}

TEST(FrameBody, ExactBytesOfOneKindPerFamily) {
  const std::pair<FrameBody, std::string_view> cases[] = {
      {body::Ping{}, R"({"kind":"ping"})"},
      {body::LoginPath{}, R"({"kind":"login_path","payload":{}})"},
      {body::LoginPathIs{}, R"({"kind":"login_path_is","payload":{"path":null}})"},
      {body::ShutdownRefused{3}, R"({"kind":"shutdown_refused","payload":{"running_terminals":3}})"},
      {ok_response(), R"({"kind":"response","payload":{"status":"ok"}})"},
      {body::TerminalOperation{terminal::op::Resize{7, 120, 40}},
       R"({"kind":"terminal_operation","payload":{"operation":"resize","payload":{"terminal_id":7,"columns":120,"rows":40}}})"},
      {body::TerminalOperationResult{terminal::result::Resized{}},
       R"({"kind":"terminal_operation_result","payload":{"result":"resized"}})"},
      {body::BridgeQueue{layer()},
       R"({"kind":"bridge_queue","payload":{"workspace":"w1","canvas":"c1","layer":"base"}})"},
      {body::RelayClaim{layer()},
       R"({"kind":"relay_claim","payload":{"workspace":"w1","canvas":"c1","layer":"base"}})"},
      {body::RelayClaimed{relay::grant::Held{"desktop-2"}},
       R"({"kind":"relay_claimed","payload":{"lease":"held","by":"desktop-2"}})"},
      {body::BridgeQueued{{{"t1", 7, 8, 1700, std::nullopt}}},
       R"({"kind":"bridge_queued","payload":{"tasks":[{"id":"t1","sender":7,"recipient":8,"created_at_ms":1700,"held":null}]}})"},
      {body::AttentionSnapshot{{attention_update()}},
       R"({"kind":"attention_snapshot","payload":{"items":[{"peer_id":"w1:c1:7","event":{"event":"status","status":{"state":"needs_input","reason":"waiting","source":"hook","confidence":95,"since_ms":1700000000000}}}]}})"},
      {body::IntentResult{"i", canvas::outcome::Synced{{}}},
       R"({"kind":"intent_result","payload":{"id":"i","outcome":{"outcome":"synced","lines":[]}}})"},
      {body::CanvasRemove{"w1", "c1", std::nullopt},
       R"({"kind":"canvas_remove","payload":{"workspace":"w1","canvas":"c1","document":null}})"},
      {body::Journal{{{5, "p", attention::State::Failed, std::nullopt}}},
       R"({"kind":"journal","payload":{"entries":[{"at_ms":5,"peer_id":"p","state":"failed","reason":null}]}})"},
      {body::Files{files::request::ReadBytes{"r", "p", 0, std::nullopt}},
       R"({"kind":"files","payload":{"op":"read_bytes","root":"r","path":"p","offset":0,"known":null}})"},
      {body::FilesReplied{files::reply::Done{}}, R"({"kind":"files_replied","payload":{"result":"done"}})"},
      {body::WorkspaceLoaded{{0, std::nullopt}},
       R"({"kind":"workspace_loaded","payload":{"revision":0,"document":null}})"},
      {body::UsageStatsPull{{"c", std::nullopt, 0, 524288}},
       R"({"kind":"usage_stats_pull","payload":{"consumer_id":"c","after_seq":0,"max_bytes":524288}})"},
      {body::RelayPlanStored{9}, R"({"kind":"relay_plan_stored","payload":{"last_revision":9}})"},
      {body::RelayAttend{layer(), true, false},
       R"({"kind":"relay_attend","payload":{"layer":{"workspace":"w1","canvas":"c1","layer":"base"},"attended":true,"stamps":false}})"},
      {body::StampAsk{3, layer(), "result:task-1", "far", std::nullopt},
       R"({"kind":"stamp_ask","payload":{"ask":3,"layer":{"workspace":"w1","canvas":"c1","layer":"base"},"item":"result:task-1","from":"far"}})"},
      {body::StampGiven{3, relay::stamp_answer::Hold{}}, R"({"kind":"stamp_given","payload":{"ask":3,"stamp":{"stamp":"hold"}}})"},
      {body::StampGiven{4, relay::stamp_answer::Plain{}}, R"({"kind":"stamp_given","payload":{"ask":4,"stamp":{"stamp":"none"}}})"},
      {body::StampGiven{5, relay::stamp_answer::Line{"x"}},
       R"({"kind":"stamp_given","payload":{"ask":5,"stamp":{"stamp":"line","text":"x"}}})"},
      {body::MachineReach{relay::target::Wsl{"Debian", "korvale-server"}, relay::reach_op::Ask{}},
       R"({"kind":"machine_reach","payload":{"machine":{"kind":"wsl","distro":"Debian","server":"korvale-server"},"op":{"op":"ask"}}})"},
      {body::MachineReach{relay::target::Wsl{"Debian", "s"}, relay::reach_op::Lost{12000}},
       R"({"kind":"machine_reach","payload":{"machine":{"kind":"wsl","distro":"Debian","server":"s"},"op":{"op":"lost","stood_ms":12000}}})"},
      {body::MachineTurn{{true, 9, 0, std::nullopt}},
       R"({"kind":"machine_turn","payload":{"go":true,"ticket":9,"wait_ms":0}})"},
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(write_body(body), text);
}

TEST(FrameBody, EnvelopeRefusals) {
  EXPECT_EQ(read_error(R"({"kind":"attach"})"), "missing field `payload`");
  EXPECT_EQ(read_error(R"({"payload":1})"), "missing field `kind`");
  EXPECT_EQ(read_error(R"({})"), "missing field `kind`");
  EXPECT_EQ(read_error(R"({"kind":"ping","kind":"pong"})"), "duplicate field `kind`");
  EXPECT_EQ(read_error(R"({"kind":"ping","payload":null,"payload":null})"), "duplicate field `payload`");
  EXPECT_NE(read_error(R"({"kind":"teleport"})").find("unknown variant `teleport`"), std::string::npos);
  EXPECT_NE(read_error(R"({"kind":7})").find("invalid type"), std::string::npos);
  EXPECT_NE(read_error(R"(["ping"])").find("invalid length 1"), std::string::npos);
  EXPECT_NE(read_error(R"(["ping",null,1])").find("invalid length 3"), std::string::npos);
  EXPECT_NE(read_error(R"("ping")").find("adjacently tagged enum FrameBody"), std::string::npos);
  for (const char* ok : {R"({"kind":"ping","payload":null})", R"({"payload":null,"kind":"pong"})",
                         R"({"extra":{"kind":"x"},"kind":"ping"})", R"(["ping",null])"}) {
    EXPECT_TRUE(read_body(ok)) << ok;
  }
}

TEST(FrameBody, InlinePayloadRules) {
  // Numbers out of their width, missing fields, extra keys.
  EXPECT_NE(read_error(R"({"kind":"shutdown_refused","payload":{"running_terminals":4294967296}})").find("u32"),
            std::string::npos);
  EXPECT_NE(read_error(R"({"kind":"shutdown_refused","payload":{"running_terminals":-1}})").find("u32"),
            std::string::npos);
  EXPECT_TRUE(read_body(R"({"kind":"canvas_removed","payload":{"terminals":4294967295}})"));
  EXPECT_EQ(read_error(R"({"kind":"shutdown","payload":{}})"), "missing field `if_idle`");
  EXPECT_EQ(
      read_error(R"({"kind":"forward_ack","payload":{"layer":{"workspace":"w","canvas":"c","layer":"l"},"layer":{}}})"),
      "duplicate field `layer`");
  auto lp = read_body(R"({"kind":"login_path","payload":{"anything":[1]}})");
  ASSERT_TRUE(lp);
  EXPECT_EQ(*lp, FrameBody(body::LoginPath{}));
  auto lpi = read_body(R"({"kind":"login_path_is","payload":{}})");
  ASSERT_TRUE(lpi);
  EXPECT_EQ(*lpi, FrameBody(body::LoginPathIs{}));
  EXPECT_EQ(read_error(R"({"kind":"audit_read","payload":{"after":0,"max":4294967296}})").find("invalid value"), 0u);
  EXPECT_EQ(read_error(R"({"kind":"attention_snapshot","payload":[]})"),
            "invalid type: sequence, expected struct variant FrameBody::AttentionSnapshot");
  EXPECT_EQ(read_error(R"({"kind":"note_changed","payload":["w","c",1]})"),
            "invalid type: sequence, expected struct variant FrameBody::NoteChanged");
}

TEST(FrameBody, LayerOnlyKindsDifferOnlyInKind) {
  auto strip = [](const FrameBody& b) {
    std::string t = write_body(b);
    return t.substr(t.find(",\"payload\""));
  };
  EXPECT_EQ(strip(body::BridgeQueue{layer()}), strip(body::BridgeOutbox{layer()}));
  EXPECT_EQ(strip(body::BridgeQueue{layer()}), strip(body::RelayClaim{layer()}));
}

TEST(FrameBody, RelayPlanTargetsMustBeSafe) {
  auto plan_with = [](const std::string& target, const std::string& workspace = "w1") {
    return R"({"kind":"relay_plan","payload":{"layer":{"workspace":")" + workspace +
           R"(","canvas":"c","layer":"base"},"plan":{"desktop_id":"d","last_revision":1,"machines":[{"key":"m","target":)" +
           target + R"(,"state":{"state":"ready"},"topology":{"layer":{"workspace":")" + workspace +
           R"(","canvas":"c","layer":"base"}}}]}}})";
  };
  EXPECT_TRUE(read_body(plan_with(R"({"kind":"ssh","host":"box.example","user":"me","server":"/opt/k"})")));
  for (const char* bad : {R"({"kind":"ssh","host":"-oProxyCommand=x","server":"/opt/k"})",
                          R"({"kind":"ssh","host":"box","user":"-l","server":"/opt/k"})",
                          R"({"kind":"ssh","host":"box","server":"/opt/k; rm -rf ~"})",
                          R"({"kind":"ssh","host":"box\n","server":"/opt/k"})"}) {
    EXPECT_NE(read_error(plan_with(bad)).find("could be taken as an option"), std::string::npos) << bad;
  }
  EXPECT_EQ(read_error(plan_with(R"({"kind":"wsl","distro":"Ubuntu","server":"/opt/k"})", "../etc")),
            "invalid value: not a workspace id: \"../etc\"");
}

TEST(FrameBody, CanvasRemoveValidatesTheDocumentFirst) {
  EXPECT_FALSE((body::CanvasRemove{"w", "c", std::nullopt}.invalid()));
  EXPECT_FALSE((body::CanvasRemove{"w", "c", "ws_1-A"}.invalid()));
  for (const char* bad : {"a/b", "a.b", "", "x y"}) {
    auto error = body::CanvasRemove{"w", "c", bad}.invalid();
    ASSERT_TRUE(error) << bad;
    EXPECT_EQ(error->code, ErrorCode::Internal);
    EXPECT_EQ(error->message, "canvas: not a workspace id: \"" + std::string(bad) + "\"");
  }
  EXPECT_TRUE((body::CanvasRemove{"w", "c", std::string(129, 'a')}.invalid()));
}

TEST(FrameBody, DebugTextNamesTheKindAndHidesSecrets) {
  EXPECT_EQ(FrameBody(body::Ping{}).debug_text(), "Ping");
  EXPECT_EQ(FrameBody(body::ShutdownRefused{3}).debug_text(), "ShutdownRefused { running_terminals: 3 }");
  const std::string attach = FrameBody(body::Attach{{"d", "s3cret", Access::Writable, false}}).debug_text();
  EXPECT_EQ(attach.find("s3cret"), std::string::npos);
  EXPECT_EQ(attach.rfind("Attach {", 0), 0u);
  const std::string offer = FrameBody(body::AskpassOffer{{"p", "s", "t0k3n", "c"}}).debug_text();
  EXPECT_EQ(offer.find("t0k3n"), std::string::npos);
}

TEST(FrameBody, DebugTextOfALaunchNamesItsVariablesButNeverTheirValues) {
  terminal::op::Create create;
  create.peer_id = "c1:7";
  create.env = {{"ANTHROPIC_API_KEY", "sk-ant-live-1"}, {"TERM", "xterm-256color"}};
  create.env_remove = {"OPENAI_API_KEY"};
  const std::string text = FrameBody(body::TerminalOperation{terminal::TerminalOperation{create}}).debug_text();
  EXPECT_EQ(text.find("sk-ant-live-1"), std::string::npos) << text;
  EXPECT_EQ(text.find("xterm-256color"), std::string::npos) << text;
  EXPECT_NE(text.find("env: [\"ANTHROPIC_API_KEY\", \"TERM\"]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"c1:7\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"OPENAI_API_KEY\""), std::string::npos) << "a removed name is no secret: " << text;
}

}  // namespace
}  // namespace host_wire
