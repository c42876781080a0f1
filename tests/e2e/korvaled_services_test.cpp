// The host service's own request families as a desktop meets them: project
// files, shared files, directory browsing, the audit log, canvas copies,
// canvas removal and program lookup, against a real korvaled.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/revision.h"
#include "files/testing/git_test_repo.h"
#include "host_client/endpoint.h"
#include "host_client/host_client.h"
#include "host_client/transport.h"
#include "host_wire/codec.h"
#include "korvaled/testing/test_client.h"
#include "platform/base64/base64.h"
#include "platform/sys/process.h"
#include "platform/sys/spawn.h"
#include "test_support/test_support.h"

namespace {

// The korvaled of this build, unless KORVALED_BIN names another one.
const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

using namespace std::chrono_literals;
using korvaled::testing::ServiceOptions;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace terminal = host_wire::terminal;
namespace req = host_wire::files::request;
namespace rep = host_wire::files::reply;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_file;

// Gives nullopt in three cases: no answer came, the answer is of another kind, or it is a response
// that carries no error. A test that asserts on the result therefore fails on silence and on
// success alike.
std::optional<hw::StructuredError> error_of(const std::optional<hw::FrameBody>& answer) {
  if (!answer) return std::nullopt;
  const auto* response = std::get_if<body::Response>(&*answer);
  if (response == nullptr || response->payload.error() == nullptr) return std::nullopt;
  // Returned by value because callers pass the temporary that call() returns, so a pointer into it
  // would dangle once the statement ends.
  return *response->payload.error();
}

// A service whose only runnable root is a fresh folder T.
class HostRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolved to its canonical form because the tests compare paths the service answers with,
    // such as a listed directory, against this one as strings. A temp folder reached through a
    // symlink would otherwise differ.
    allowed_root = fs::canonical(allowed.path());
    ServiceOptions options;
    options.env["KORVALE_SERVER_RUNNABLE_ROOTS"] = allowed_root.string();
    auto started = ServiceProcess::start(state.path(), options);
    // A fatal failure in SetUp keeps the test body from running, so the tests use service and
    // client without checking them again.
    ASSERT_TRUE(started) << started.error();
    service = std::move(*started);
    client = service->attached("desk-a");
    ASSERT_TRUE(client);
  }

  // Sends one project-file request over the fixture's client, or over `via` when given. A Refused
  // reply is an ordinary result here and goes back to the caller; only an answer that is not
  // files_replied, or none at all, fails the test.
  hw::files::Reply files(hw::files::Request request, WireClient* via = nullptr) {
    auto answer = (via ? via : client.get())->call(body::Files{std::move(request)}, 20s);
    if (!answer || !std::holds_alternative<body::FilesReplied>(*answer)) {
      // ADD_FAILURE and not ASSERT, since a fatal assertion needs a void function. The placeholder
      // reply lets the caller go on, and a std::get of another alternative then throws, which ends
      // the test.
      ADD_FAILURE() << "no files_replied";
      return rep::Refused{"(no answer)"};
    }
    return std::get<body::FilesReplied>(*answer).payload;
  }

  // Members are destroyed in reverse order: the client goes first, then the service, and only then
  // the folders the service works in. Keep the folders declared above the service.
  TempDir state;
  TempDir allowed;
  fs::path allowed_root;
  std::unique_ptr<ServiceProcess> service;
  std::unique_ptr<WireClient> client;
};

TEST_F(HostRequests, ProjectFilesStayInsideTheAllowedFolders) {
  TempDir outside;
  write_file(outside / "secret.txt", "s");
  EXPECT_EQ(files(req::Read{outside.path().string(), "secret.txt"}),
            hw::files::Reply(rep::Refused{"the project folder is outside the folders this host allows"}));

  // A write names the revision it was based on. One made from other content gets a Conflict and
  // leaves "v1" on disk, while the one the read handed out is accepted. The reply equals
  // files::revision("v2"), so a revision follows from the content alone.
  const std::string project = allowed_root.string();
  write_file(allowed_root / "doc.txt", "v1");
  auto text = std::get<rep::Text>(files(req::Read{project, "doc.txt"}));
  EXPECT_EQ(text.content, "v1");
  EXPECT_EQ(files(req::Write{project, "doc.txt", "v2", files::revision("stale")}),
            hw::files::Reply(rep::Conflict{"doc.txt"}));
  EXPECT_EQ(read_text(allowed_root / "doc.txt"), "v1");
  EXPECT_EQ(files(req::Write{project, "doc.txt", "v2", text.revision}),
            hw::files::Reply(rep::Written{files::revision("v2")}));
}

// The pieces are tied together by one id, and each states where it starts. Offsets count decoded
// bytes, not base64 characters: "one-" fills 0 to 3, so "two-" starts at 4 and "three" at 8. Only
// the piece flagged true ends the file and is answered with its path; the earlier ones get Done.
TEST_F(HostRequests, ThreeSharedPiecesMakeOneFile) {
  const std::string project = allowed_root.string();
  const std::string id = "00112233445566778899aabbccddeeff";
  EXPECT_EQ(files(req::Share{project, id, "notes.txt", 0, base64::encode("one-"), false}),
            hw::files::Reply(rep::Done{}));
  EXPECT_EQ(files(req::Share{project, id, "notes.txt", 4, base64::encode("two-"), false}),
            hw::files::Reply(rep::Done{}));
  const auto shared = files(req::Share{project, id, "notes.txt", 8, base64::encode("three"), true});
  const fs::path stored = allowed_root / ".korvale/files/notes.txt";
  EXPECT_EQ(shared, hw::files::Reply(rep::Shared{stored.string()}));
  EXPECT_EQ(read_text(stored), "one-two-three");
  // The exact list also shows that no partial file stays behind next to the finished one, and that
  // the folder has a .gitignore of its own.
  EXPECT_EQ(test_support::names_in(allowed_root / ".korvale/files"),
            (std::vector<std::string>{".gitignore", "notes.txt"}));
  EXPECT_EQ(files(req::Share{project, id, "x.txt", 0, "not base64!", true}),
            hw::files::Reply(rep::Refused{"a piece of the file arrived damaged; share it again"}));
}

TEST_F(HostRequests, AReadOnlyDesktopMayReadButNotWrite) {
  // Connected step by step because this desktop needs its own id and read-only access: handshake
  // first, then attach with the service's token. The fixture's desk-a stays attached meanwhile.
  auto watcher = service->connect();
  ASSERT_TRUE(watcher);
  ASSERT_TRUE((*watcher)->handshake());
  ASSERT_TRUE((*watcher)->attach("desk-b", service->token(), hw::Access::ReadOnly));
  write_file(allowed_root / "a.txt", "a");
  const std::string project = allowed_root.string();
  EXPECT_TRUE(std::holds_alternative<rep::Text>(files(req::Read{project, "a.txt"}, watcher->get())));
  // Called directly and not through files(), because this refusal comes as an error response and
  // not as a files_replied body, which files() would count as a failure.
  const auto refused = error_of((*watcher)->call(body::Files{req::Write{project, "a.txt", "b", ""}}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, hw::ErrorCode::CapabilityUnavailable);
  EXPECT_EQ(refused->message, "read-only: another desktop is driving this host");
  EXPECT_EQ(read_text(allowed_root / "a.txt"), "a");
}

TEST_F(HostRequests, ListingAndBadgesMatchGitStatus) {
  files::testing::GitRepo repo;
  (void)repo;
  // The repository lives inside the allowed folder.
  const fs::path top = allowed_root / "repo";
  fs::create_directories(top);
  repo.git({"init", "-q", "-b", "main", "."}, top);
  write_file(top / ".gitignore", "*.log\n");
  write_file(top / "kept.txt", "one\n");
  repo.git({"add", "-A"}, top);
  repo.git({"commit", "-q", "-m", "first"}, top);
  write_file(top / "kept.txt", "two\n");
  write_file(top / "fresh.txt", "new\n");
  write_file(top / "noise.log", "ignored\n");

  const auto listing = std::get<rep::Listing>(files(req::List{top.string(), ""}));
  std::vector<std::string> names;
  for (const auto& e : listing.entries) names.push_back(e.name);
  // Entries come sorted by name, without the ignored log and without the .git folder. The
  // committed .gitignore is listed but gets no badge below, as it has not changed.
  EXPECT_EQ(names, (std::vector<std::string>{".gitignore", "fresh.txt", "kept.txt"}));
  const auto badges = std::get<rep::Badges>(files(req::Badges{top.string()}));
  EXPECT_EQ(badges.badges, (std::vector<hw::files::Badge>{{"fresh.txt", "??"}, {"kept.txt", "M"}}));
}

TEST_F(HostRequests, CanvasCopiesKeepRevisionsAndGoWithTheCanvas) {
  // `base` is the revision the desktop believes the host holds; 0 stands for no copy yet.
  auto save = [&](std::string doc, std::optional<std::uint64_t> base) {
    auto answer = client->call(body::WorkspaceSave{hw::workspace::Save{"ws-1", hw::JsonValue{std::move(doc)}, base}});
    EXPECT_TRUE(answer && std::holds_alternative<body::WorkspaceSaved>(*answer));
    return std::get<body::WorkspaceSaved>(*answer).payload;
  };
  EXPECT_EQ(std::get<hw::workspace::outcome::Saved>(save(R"({"v":1})", 0)).revision, 1u);
  // The host is at revision 1 by now, so a second save based on 0 is stale. The conflict carries
  // the kept revision and document, and {"v":2} is not stored.
  const auto stale = std::get<hw::workspace::outcome::Conflict>(save(R"({"v":2})", 0));
  EXPECT_EQ(stale.revision, 1u);
  EXPECT_EQ(stale.document, hw::JsonValue{R"({"v":1})"});
  EXPECT_TRUE(fs::exists(state / "host-workspaces/ws-1.json"));

  auto removed = client->call(body::CanvasRemove{"w1", "c1", std::string("ws-1")});
  ASSERT_TRUE(removed && std::holds_alternative<body::CanvasRemoved>(*removed));
  EXPECT_FALSE(fs::exists(state / "host-workspaces/ws-1.json"));
  // The workspace id becomes a file name under host-workspaces, so an id with a path in it is
  // refused and quoted back in the message.
  const auto refused = error_of(client->call(body::CanvasRemove{"w1", "c1", std::string("../x")}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, "canvas: not a workspace id: \"../x\"");
}

// A request the host cannot take because of what it asks is answered with
// the code that says so, never as the host's own fault.
TEST_F(HostRequests, ACallersMistakeIsAnsweredWithItsOwnCode) {
  const hw::bridge::LayerKey layer{"w1", "c1", "base"};
  hw::bridge::Topology here;
  here.layer = layer;
  here.revision = 5;
  // Gives the host this canvas at revision 5. The relay cases below are measured against it:
  // revision 3 is older, and the canvas "not-here" is unknown.
  ASSERT_TRUE(client->bridge_sync(here));
  // The driving desktop's own relay, as its other machines reach this one.
  auto relay = service->attached("desk-a", hw::Access::Relay);
  ASSERT_TRUE(relay);

  hw::bridge::Topology older = here;
  older.revision = 3;
  hw::bridge::Topology elsewhere = here;
  elsewhere.layer.canvas = "not-here";
  // Each plan breaks one rule. This one is left without a desktop id; `foreign` has one, so it
  // gets past that check and is refused for the topology of its machine.
  hw::relay::RelayPlan unnamed;
  hw::relay::RelayPlan foreign;
  foreign.desktop_id = "desk-a";
  foreign.machines.push_back(
      hw::relay::PlannedMachine{"m1", hw::relay::target::StandIn{}, hw::relay::readiness::Ready{}, elsewhere});
  const auto save = [](std::string id, std::string document) {
    return body::WorkspaceSave{hw::workspace::Save{std::move(id), hw::JsonValue{std::move(document)}, 0}};
  };

  struct Case {
    const char* what;
    WireClient* via;
    hw::FrameBody request;
    hw::ErrorCode code;
    std::string message;
  };
  // The cases run in order over the same two connections, so each refusal must also leave its
  // connection able to serve the next case. The oversized document is 800 * 1024 bytes of padding
  // plus 10 of JSON around it, which the message gives as 800 KiB.
  const Case cases[] = {
      {"a save of a document that is no object", client.get(), save("ws-1", "[1]"), hw::ErrorCode::InvalidRequest,
       "workspace: a workspace document is a JSON object"},
      {"a save under a name that is no workspace id", client.get(), save("../x", "{}"), hw::ErrorCode::InvalidRequest,
       "workspace: not a workspace id: \"../x\""},
      {"a load under a name that is no workspace id", client.get(), body::WorkspaceLoad{hw::workspace::Load{"../x"}},
       hw::ErrorCode::InvalidRequest, "workspace: not a workspace id: \"../x\""},
      {"a save larger than the host keeps", client.get(),
       save("ws-1", "{\"pad\":\"" + std::string(800 * 1024, 'x') + "\"}"), hw::ErrorCode::TooLarge,
       "workspace: the canvas is too large to keep on the host (800 KiB, at most 768 KiB)"},
      {"a relay plan that names no desktop", client.get(), body::RelayPlan{layer, unnamed},
       hw::ErrorCode::InvalidRequest, "relay plan: a relay plan needs the desktop that pushed it"},
      {"a relay plan with another layer's topology", client.get(), body::RelayPlan{layer, foreign},
       hw::ErrorCode::InvalidRequest, "relay plan: machine m1: its topology is of another canvas layer"},
      {"a relayed canvas older than this machine's", relay.get(), body::BridgeSync{older}, hw::ErrorCode::Conflict,
       "bridge: an older canvas (3) than this machine has (5)"},
      {"a relayed canvas this machine does not have", relay.get(), body::BridgeSync{elsewhere}, hw::ErrorCode::NotFound,
       "bridge: this canvas is not on this machine; open it in Korvale first"},
  };
  for (const auto& c : cases) {
    const auto refused = error_of(c.via->call(c.request, 20s));
    // Without an error there is nothing to compare, so the test stops here and names the case; a
    // wrong code or message lets the remaining cases run.
    ASSERT_TRUE(refused) << c.what;
    EXPECT_EQ(refused->code, c.code) << c.what << ": " << refused->text();
    EXPECT_EQ(refused->message, c.message) << c.what;
  }
  // Nothing of the refused saves was kept.
  EXPECT_FALSE(fs::exists(state / "host-workspaces/ws-1.json"));
}

TEST_F(HostRequests, AKeptCopyThatNoLongerReadsIsMovedAsideAndTheNextSaveIsKept) {
  // Returns nullopt instead of unwrapping blindly, so that a save the host refuses over the
  // damaged copy shows the host's message in the failure.
  auto save = [&](std::string doc, std::optional<std::uint64_t> base) -> std::optional<hw::workspace::SaveOutcome> {
    auto answer = client->call(body::WorkspaceSave{hw::workspace::Save{"ws-2", hw::JsonValue{std::move(doc)}, base}});
    if (!answer || !std::holds_alternative<body::WorkspaceSaved>(*answer)) {
      ADD_FAILURE() << "no workspace_saved" << (error_of(answer) ? ": " + error_of(answer)->message : "");
      return std::nullopt;
    }
    return std::get<body::WorkspaceSaved>(*answer).payload;
  };
  auto first = save(R"({"v":1})", 0);
  ASSERT_TRUE(first);
  ASSERT_EQ(std::get<hw::workspace::outcome::Saved>(*first).revision, 1u);

  // A disk hiccup or a hand edit leaves half a copy.
  const fs::path copy = state / "host-workspaces/ws-2.json";
  // Cut off inside a key, so it does not parse as JSON even though its revision can still be made
  // out by eye.
  const std::string torn = R"({"revision":1,"document":{"v")";
  write_file(copy, torn);

  // The desktop still bases its save on revision 1. The host cannot read the copy to compare, yet
  // answers with neither a conflict nor a restart at 1: the count goes on from the base, giving 2.
  auto again = save(R"({"v":2})", 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(std::get<hw::workspace::outcome::Saved>(*again).revision, 2u);
  EXPECT_EQ(read_text(copy), R"({"revision":2,"document":{"v":2}})");
  std::vector<std::string> aside;
  for (const auto& name : test_support::names_in(state / "host-workspaces")) {
    // Matched by prefix because the rest of the name is not fixed here. Exactly one such file must
    // exist, holding the torn bytes unchanged.
    if (name.starts_with("ws-2.json.unreadable-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(state / "host-workspaces" / aside[0]), torn);
  auto loaded = client->call(body::WorkspaceLoad{hw::workspace::Load{"ws-2"}});
  ASSERT_TRUE(loaded && std::holds_alternative<body::WorkspaceLoaded>(*loaded));
  EXPECT_EQ(std::get<body::WorkspaceLoaded>(*loaded).payload, (hw::workspace::Loaded{2, hw::JsonValue{R"({"v":2})"}}));
  // Polled, so the test does not depend on the log line being in the file by the time the save is
  // answered.
  EXPECT_TRUE(test_support::wait_until([&] {
    for (const auto& name : test_support::names_in(state / "logs")) {
      if (read_text(state / "logs" / name).find("unreadable host canvas copy moved aside") != std::string::npos) {
        return true;
      }
    }
    return false;
  })) << "no line in the service's log";
}

TEST_F(HostRequests, CanvasRemovalClosesItsTerminals) {
  terminal::op::Create create;
  create.peer_id = "w1:c1:5";
  create.program = terminal::program::LoginShell{};
  create.columns = 80;
  create.rows = 24;
  ASSERT_TRUE(client->terminal(create));
  // "w1:c10" begins with "w1:c1", so a removal that compared bare prefixes would close this
  // terminal too. Only the terminal of canvas c1 may go.
  create.peer_id = "w1:c10:5";
  ASSERT_TRUE(client->terminal(create));
  auto removed = client->call(body::CanvasRemove{"w1", "c1", std::nullopt});
  ASSERT_TRUE(removed && std::holds_alternative<body::CanvasRemoved>(*removed));
  EXPECT_EQ(std::get<body::CanvasRemoved>(*removed).terminals, 1u);
  auto listed = client->terminal(terminal::op::List{});
  ASSERT_TRUE(listed);
  std::size_t running = 0;
  // Adds one for each terminal still running. Counting those, and not the length of the list,
  // keeps the check valid if the closed terminal is still listed.
  for (const auto& t : std::get<terminal::result::Terminals>(*listed).terminals) running += t.status.running();
  EXPECT_EQ(running, 1u);
}

TEST_F(HostRequests, DirectoriesAuditAndPrograms) {
  // Made in reverse order, so that "a" coming first below is the service's sorting. The request
  // names no directory and is answered with the allowed root.
  fs::create_directories(allowed_root / "b");
  fs::create_directories(allowed_root / "a");
  auto listed = client->call(body::DirectoryList{hw::directory::List{}});
  ASSERT_TRUE(listed && std::holds_alternative<body::DirectoryListed>(*listed));
  const auto& dir = std::get<body::DirectoryListed>(*listed).payload;
  EXPECT_EQ(dir.directory, allowed_root.string());
  ASSERT_EQ(dir.entries.size(), 2u);
  EXPECT_EQ(dir.entries[0].name, "a");
  const auto outside = error_of(client->call(body::DirectoryList{hw::directory::List{"/", std::nullopt}}));
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->code, hw::ErrorCode::NotFound);
  EXPECT_EQ(outside->message, "outside the folders this host allows");

  // The third record has no newline at its end, so it counts as not fully written. A read after
  // sequence 1 returns record 2 alone, and `last` is 2, not 3.
  write_file(state / "audit/host.jsonl", "{\"seq\":1}\n{\"seq\":2}\n{\"seq\":3}");
  auto audit = client->call(body::AuditRead{1, 10});
  ASSERT_TRUE(audit && std::holds_alternative<body::AuditRecords>(*audit));
  EXPECT_EQ(std::get<body::AuditRecords>(*audit).lines, std::vector<std::string>{"{\"seq\":2}"});
  EXPECT_EQ(std::get<body::AuditRecords>(*audit).last, 2u);

  // The answer keeps the order and the duplicates of the question: "sh" asked twice comes back
  // twice. The unknown name and the one with a slash are left out without an error.
  auto found = client->call(body::FindPrograms{{"sh", "no-such-program-here", "a/b", "sh"}});
  ASSERT_TRUE(found && std::holds_alternative<body::ProgramsFound>(*found));
  EXPECT_EQ(std::get<body::ProgramsFound>(*found).found, (std::vector<std::string>{"sh", "sh"}));
}

// A desktop that watches a checkout hears of each move of it (a commit,
// another branch checked out) ahead of the next outbox answer after the
// move, counted by the time that answer is read, and of none otherwise.
TEST_F(HostRequests, ACheckoutsMoveIsToldAheadOfTheNextOutboxAnswer) {
  const files::testing::GitRepo git;  // for its identity and no user configuration
  const fs::path project = allowed_root / "project";
  fs::create_directories(project);
  fs::create_directories(allowed_root / "plain");
  git.git({"init", "-q", "-b", "main", "."}, project);
  git.git({"commit", "-q", "--allow-empty", "-m", "first"}, project);
  // Finds the service through the endpoint and token files in its run directory, and connects with
  // HostClient instead of the fixture's WireClient, since it is HostClient that counts the moves.
  const host_client::endpoint::RuntimeFiles runtime{service->run_dir()};
  const auto endpoint = runtime.read_endpoint();
  const auto token = runtime.read_token();
  ASSERT_TRUE(endpoint && token);
  auto attached =
      host_client::HostClient::connect_as_within(endpoint->address, *token, "desk-a", hw::Access::Writable, false, 30s);
  ASSERT_TRUE(attached) << attached.error().text();
  const host_client::HostClient& desk = *attached->client;
  hw::bridge::Topology topology;
  topology.layer = {"w", "c", "base"};
  topology.revision = 1;
  ASSERT_TRUE(desk.bridge_sync(topology));

  // "plain" lies inside the allowed folder, so what is refused is the lack of a git checkout; "/"
  // below is outside the allowed folders.
  const auto refused = desk.watch_checkout((allowed_root / "plain").string());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("the project folder is not in a git checkout"), std::string::npos)
      << refused.error().text();
  EXPECT_FALSE(desk.watch_checkout("/"));
  ASSERT_TRUE(desk.watch_checkout(project.string()));
  // One round trip to the outbox. Notices sent ahead of the answer have been read when it returns,
  // so checkout_moves() can be compared right after without waiting.
  const auto outbox = [&] { return desk.bridge_outbox_within(topology.layer, 10s).has_value(); };
  // Sets the baseline: starting to watch is not itself a move. The count is a running total, so
  // the later checks expect 1, again 1, then 2.
  ASSERT_TRUE(outbox());
  EXPECT_EQ(desk.checkout_moves(), 0u) << "nothing moved";
  git.git({"commit", "-q", "--allow-empty", "-m", "second"}, project);
  ASSERT_TRUE(outbox());
  EXPECT_EQ(desk.checkout_moves(), 1u) << "told ahead of the answer";
  ASSERT_TRUE(outbox());
  EXPECT_EQ(desk.checkout_moves(), 1u) << "told once";
  // The new branch points at the same commit, so only the branch name changes, and that alone must
  // count as a move.
  git.git({"switch", "-q", "-c", "side"}, project);
  ASSERT_TRUE(outbox());
  EXPECT_EQ(desk.checkout_moves(), 2u) << "another branch checked out";
}

}  // namespace
