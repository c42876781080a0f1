// korvaled as a desktop meets it: a real process in a fresh state folder, its
// runtime files, its socket and the terminals it runs.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "build_info/build_info.h"
#include "host_client/endpoint.h"
#include "host_client/terminal_screen.h"
#include "host_wire/codec.h"
#include "korvaled/testing/test_client.h"
#include "platform/sys/private_folder.h"
#include "term/testing/test_support.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace terminal = host_wire::terminal;

// Returns the permission bits with setuid, setgid and sticky, or 0 when `stat` fails, so a missing
// file fails a comparison with 0700 or 0600 instead of stopping the test. `stat` follows links:
// for a symbolic link this is the mode of what it points to.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Gives null when the start fails, after recording the service's error as a non-fatal failure;
// callers must ASSERT on the pointer before using it. They declare their TempDir first, so the
// process object is destroyed before the folder it works in.
std::unique_ptr<ServiceProcess> start_service(const std::filesystem::path& state) {
  auto service = ServiceProcess::start(state);
  if (!service) ADD_FAILURE() << service.error();
  return service ? std::move(*service) : nullptr;
}

// The korvaled of this build, unless KORVALED_BIN names another one.
const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

// Returns the whole operation variant rather than the `Create` inside it; a test that needs
// another size takes the `Create` out with `std::get` and changes it.
terminal::TerminalOperation login_shell(std::string peer = "w1:c1:1") {
  terminal::op::Create create;
  create.peer_id = std::move(peer);
  create.program = terminal::program::LoginShell{};
  create.columns = 80;
  create.rows = 24;
  return create;
}

// Zero stands for failure, which is already recorded here without ending the caller's test. The
// terminal is created but not attached: a test that wants its output sends `op::Attach` itself.
std::uint64_t create_terminal(WireClient& client) {
  auto created = client.terminal(login_shell());
  if (!created || !std::holds_alternative<terminal::result::Created>(*created)) {
    ADD_FAILURE() << "terminal not created";
    return 0;
  }
  return std::get<terminal::result::Created>(*created).terminal_id;
}

// `seq` numbers the input so that a repeat can be recognised. Left at 0 the input counts as
// unnumbered: the replay test sends two commands in a row with 0 and both reach the shell, while a
// second input numbered 5 is answered with AlreadyDelivered.
terminal::TerminalOperation input(std::uint64_t id, std::string_view text, std::uint64_t seq = 0) {
  return terminal::op::Input{id, hw::Bytes(text), seq, false};
}

// Empty in three cases: no answer came, the answer is not a `Response`, or the response carries no
// error. The error is returned as a copy because callers pass the answer as a temporary, which is
// gone once the statement ends.
std::optional<hw::StructuredError> error_of(const std::optional<hw::FrameBody>& answer) {
  if (!answer) return std::nullopt;
  const auto* response = std::get_if<body::Response>(&*answer);
  if (response == nullptr || response->payload.error() == nullptr) return std::nullopt;
  return *response->payload.error();
}

// ---- runtime files

TEST(KorvaledRuntime, PublishesPrivateRuntimeFilesAndAnEndpoint) {
  test_support::TempDir temp;
  auto service = start_service(temp.path());
  ASSERT_TRUE(service);
  const auto run = service->run_dir();

  EXPECT_EQ(mode_of(run), 0700u);
  const std::string token = test_support::read_text(run / "korvaled.token");
  EXPECT_EQ(token.size(), 64u);
  // Lowercase hex only; an uppercase digit fails as well.
  EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  })) << token;
  EXPECT_EQ(mode_of(run / "korvaled.token"), 0600u);
  // The socket lies apart from the data folder, in a private folder of its own.
  const auto sockets = service->socket_dir();
  EXPECT_NE(sockets, run);
  EXPECT_EQ(mode_of(sockets), 0700u);
  EXPECT_EQ(mode_of(sockets / "korvaled.sock"), 0600u);
  EXPECT_FALSE(std::filesystem::exists(run / "korvaled.sock"));

  const std::string bytes = test_support::read_text(run / "korvaled.json");
  auto info = host_client::endpoint::parse(bytes);
  ASSERT_TRUE(info) << bytes;
  EXPECT_EQ(info->schema, 1u);
  // The endpoint file is where a client learns the socket's path, since the socket does not lie
  // beside it in the run folder.
  EXPECT_EQ(info->address, "unix:" + (sockets / "korvaled.sock").string());
  EXPECT_EQ(info->pid, static_cast<std::uint32_t>(service->pid()));
  EXPECT_GT(info->host_epoch, 0u);
  EXPECT_EQ(info->version, build_info::version());
  EXPECT_EQ(info->build, build_info::describe());
  // The file ends with the closing brace, without a newline after it.
  EXPECT_EQ(bytes.back(), '}');
  // Looks at the raw text because parsed fields cannot show the layout: two-space indents,
  // `schema` first and `address` second.
  EXPECT_NE(bytes.find("{\n  \"schema\": 1,\n  \"address\": "), std::string::npos) << bytes;
}

TEST(KorvaledRuntime, SecondStartStopsAtTheLockAndTouchesNothing) {
  test_support::TempDir temp;
  auto service = start_service(temp.path());
  ASSERT_TRUE(service);
  const auto run = service->run_dir();
  const std::string token = test_support::read_text(run / "korvaled.token");
  const std::string endpoint = test_support::read_text(run / "korvaled.json");

  // Run as a plain command, since this process is expected to end by itself with an error rather
  // than come up as a service.
  sys::Command second;
  second.program = ServiceProcess::program().string();
  second.args = {"--state-dir", temp.path().string()};
  for (auto& [name, value] : korvaled::testing::quiet_env()) second.env[name] = value;
  // Bounds the test should the second process get past the lock and keep serving.
  second.timeout = 20s;
  auto ended = sys::run(second);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status.code, 1);
  // `rfind` with position 0 can match only at the start, so this means "begins with", and a failed
  // match is not searched for further on.
  EXPECT_EQ(ended->stderr_data.rfind("Error: another korvaled is already running for this user\n", 0), 0u)
      << ended->stderr_data;
  EXPECT_NE(ended->stderr_data.find("Caused by:\n    another Korvale is using this workspace (" +
                                    (run / "korvaled.lock").string() + ")"),
            std::string::npos)
      << ended->stderr_data;
  // Both files were read before the second start. Had it written a new token or endpoint before
  // meeting the lock, they would no longer describe the service that is still running.
  EXPECT_EQ(test_support::read_text(run / "korvaled.token"), token);
  EXPECT_EQ(test_support::read_text(run / "korvaled.json"), endpoint);
  EXPECT_TRUE(std::filesystem::exists(service->socket()));
}

// What another user, or an earlier mistake, left where the service's
// sockets go: the start stops with the folder and what is wrong with it,
// and touches nothing there. The runtime folder's place is tried through
// XDG_RUNTIME_DIR; the shared temporary folder's, as root, in a mount
// namespace whose /tmp/korvale-<uid> is the planted folder.
TEST(KorvaledRuntime, ASocketFolderThatIsNotTheUsersOwnStopsTheStartAndSaysWhy) {
  namespace fs = std::filesystem;
  // `plant` builds the bad folder at the path it is given, and `says` is the part of the error
  // that follows the folder's path. Cases with `needs_root` are skipped for an ordinary user.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    const char* says;
    bool needs_root;
  };
  const Case cases[] = {
      {"a link to a folder of ours",
       [](const fs::path& at) {
         // The link's target is a sibling with the suffix `-real`, owned by this user and with
         // mode 0700, so the link itself is the only thing left to object to. The emptiness check
         // below relies on the same suffix.
         fs::create_directory(at.string() + "-real");
         ::chmod((at.string() + "-real").c_str(), 0700);
         fs::create_directory_symlink(at.string() + "-real", at);
       },
       "is a symbolic link", false},
      {"a folder others may enter",
       [](const fs::path& at) {
         // The mode is set in a separate step because the umask takes bits away from what a create
         // asks for; the expected message names 0755 exactly.
         fs::create_directory(at);
         ::chmod(at.c_str(), 0755);
       },
       "is open to other users (mode 0755)", false},
      {"another user's folder",
       [](const fs::path& at) {
         // Giving a folder away needs root. A group of -1 leaves the group as it is, and the odd
         // `(void)!` drops a result that compilers may warn about. Mode 0700 leaves the owner as
         // the only thing wrong; if the `chown` had no effect, the service would start and the
         // assertion below would fail.
         fs::create_directory(at);
         ::chmod(at.c_str(), 0700);
         (void)!::chown(at.c_str(), 4242, static_cast<gid_t>(-1));
       },
       "belongs to another user (uid 4242)", true},
  };
  const bool root = ::geteuid() == 0;
  // Built from the effective user id, so for root it is `/tmp/korvale-0`. It serves both as the
  // mount point and as the path expected in the error.
  const fs::path own_tmp = fs::path("/tmp") / ("korvale-" + std::to_string(::geteuid()));
  // The mount point the namespace covers; on this side it is ours as it should be.
  const bool namespaces = root && fs::exists("/usr/bin/unshare") && sys::private_folder(own_tmp, ::geteuid());
  for (const Case& c : cases) {
    // Without root the other user's folder cannot be made, so the case is left out rather than
    // failed.
    if (c.needs_root && !root) continue;
    // The runtime folder is tried for each case that gets this far; the /tmp variant needs root,
    // `unshare` and a proper folder to mount over.
    for (const bool in_tmp : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (in_tmp ? " in /tmp" : " in the runtime folder"));
      // A link cannot be mounted over a folder: that one is tried in the runtime folder only.
      if (in_tmp && (!namespaces || std::string_view(c.what).starts_with("a link"))) continue;
      test_support::TempDir temp;
      korvaled::testing::ServiceOptions options;
      fs::path folder;
      if (in_tmp) {
        folder = temp / "planted";
        // With the variable gone the service falls back to its folder under /tmp, which is the
        // place under test here.
        options.env_remove = {"XDG_RUNTIME_DIR"};
        // The shell gets "sh" as `$0`, the planted folder as `$1` and the mount point as `$2`.
        // After `shift 2` only the service's own command line is left in `$@`, and `exec` puts it
        // in the shell's place, keeping the process id. The bind mount exists only in the new
        // mount namespace, so /tmp outside it stays as it was.
        options.launcher = {"/usr/bin/unshare",
                            "--mount",
                            "--",
                            "/bin/sh",
                            "-c",
                            R"(mount --bind "$1" "$2" && shift 2 && exec "$@")",
                            "sh",
                            folder.string(),
                            own_tmp.string()};
      } else {
        // The parent is private and ours, so a refusal can come only from the `korvale` folder
        // planted inside it.
        fs::create_directory(temp / "xdg");
        ::chmod((temp / "xdg").c_str(), 0700);
        folder = temp / "xdg" / "korvale";
        options.env["XDG_RUNTIME_DIR"] = (temp / "xdg").string();
      }
      c.plant(folder);
      // Read after planting and before the start, to show below that the service does not repair a
      // bad mode itself. For the link this is the mode of its target.
      const auto mode_before = mode_of(folder);
      auto started = ServiceProcess::start(temp / "state", options);
      ASSERT_FALSE(started) << "the service started";
      // Inside the namespace the service sees the planted folder under the mount point's name, so
      // that is the path its error has to show.
      const fs::path shown = in_tmp ? own_tmp : folder;
      EXPECT_NE(started.error().find("Error: no safe folder for korvaled's sockets: " + shown.string() + " " + c.says),
                std::string::npos)
          << started.error();
      // For the link, the folder behind it is listed. In the /tmp variant the planted folder is
      // the source of the bind mount, so anything the service made at the mount point would show
      // up here too.
      EXPECT_TRUE(test_support::names_in(fs::is_symlink(folder) ? fs::path(folder.string() + "-real") : folder).empty())
          << "something was made in the planted folder";
      EXPECT_EQ(mode_of(folder), mode_before);
      // A start that fails must not publish an endpoint, or clients would be sent to a socket
      // nobody serves.
      EXPECT_FALSE(fs::exists(temp / "state" / "run" / "korvaled.json"));
    }
  }
}

TEST(KorvaledRuntime, EndpointFileIsPutBackByteForByte) {
  test_support::TempDir temp;
  auto service = start_service(temp.path());
  ASSERT_TRUE(service);
  const auto endpoint = service->run_dir() / "korvaled.json";
  const std::string bytes = test_support::read_text(endpoint);

  // The service restores the file in its own time, hence the polling with a limit of 5 s.
  std::filesystem::remove(endpoint);
  EXPECT_TRUE(test_support::wait_until([&] { return test_support::read_file(endpoint) == bytes; }, 5s));

  // The file exists and is valid JSON this time, so a check for mere presence would leave it
  // alone; its contents have to be compared.
  test_support::write_file(endpoint, "{\"schema\":1}");
  EXPECT_TRUE(test_support::wait_until([&] { return test_support::read_file(endpoint) == bytes; }, 5s));
}

// ---- opening a connection

TEST(KorvaledOpening, HandshakeOffersAllWordsAndAttachNeedsTheToken) {
  test_support::TempDir temp;
  auto service = start_service(temp.path());
  ASSERT_TRUE(service);

  auto client = service->connect();
  ASSERT_TRUE(client) << client.error();
  // Sent before the handshake on purpose: a ping is answered on a connection that has not
  // introduced itself.
  auto pong = (*client)->call(body::Ping{});
  ASSERT_TRUE(pong);
  EXPECT_TRUE(std::holds_alternative<body::Pong>(*pong));

  auto negotiated = (*client)->handshake();
  ASSERT_TRUE(negotiated);
  // The count is checked besides the list because both sides share `all_capabilities()`: a word
  // dropped from it would leave the comparison below equal, but not this number.
  EXPECT_EQ(negotiated->capabilities.size(), 32u);
  EXPECT_EQ(negotiated->capabilities, hw::all_capabilities());
  EXPECT_EQ(negotiated->protocol_version, 1);

  auto admission = (*client)->attach("desk-a", service->token());
  ASSERT_TRUE(admission);
  // A refusal is another alternative of the same variant and gives null here, so the assertion
  // must come before the fields are read.
  const auto* admitted = std::get_if<hw::admission::Admitted>(&*admission);
  ASSERT_NE(admitted, nullptr);
  EXPECT_EQ(admitted->access, hw::Access::Writable);
  EXPECT_EQ(admitted->lease.size(), 32u);
  EXPECT_EQ(admitted->lease[12], '4');
}

TEST(KorvaledOpening, WrongTokenIsRefusedAndTheConnectionClosed) {
  test_support::TempDir temp;
  auto service = start_service(temp.path());
  ASSERT_TRUE(service);
  std::string wrong = service->token();
  // Changes the last digit to a different one that is still hex: a token ending in 0 then ends in
  // 1, one ending in 7 ends in 0. Length and alphabet stay right, so only the value is wrong.
  wrong.back() = wrong.back() == '0' ? '1' : '0';

  // A wrong value of full length, the true token less its last character, and nothing at all. The
  // shortened one would pass a comparison that stops at the shorter text. Each needs its own
  // connection, since a refusal closes it.
  for (const std::string& credential : {wrong, service->token().substr(0, 63), std::string()}) {
    auto client = service->connect();
    ASSERT_TRUE(client);
    // The handshake itself succeeds, which places the refusal at the attach.
    ASSERT_TRUE((*client)->handshake());
    auto admission = (*client)->attach("desk-a", credential);
    ASSERT_TRUE(admission);
    const auto* refused = std::get_if<hw::admission::Refused>(&*admission);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->reason, hw::RefusalReason::AuthenticationFailed);
    EXPECT_TRUE((*client)->wait_closed());
  }
}

TEST(KorvaledOpening, NothingButPingBeforeAdmission) {
  test_support::TempDir temp;
  auto service = start_service(temp.path());
  ASSERT_TRUE(service);
  auto client = service->connect();
  ASSERT_TRUE(client);
  auto& c = **client;

  // The last entry carries the right token: even a valid attach is turned down while the handshake
  // has not taken place.
  const std::vector<hw::FrameBody> early = {
      body::TerminalOperation{terminal::op::List{}},
      body::Shutdown{false},
      body::AttentionSubscribe{},
      body::LoginPath{},
      body::Attach{hw::Attach{"desk", service->token(), hw::Access::Writable, false}},
  };
  // All requests go over one connection. Unlike a wrong token, these refusals leave it open, and
  // the handshake after the loop depends on that.
  for (const auto& request : early) {
    const auto error = error_of(c.call(request));
    ASSERT_TRUE(error) << request.kind_name();
    EXPECT_EQ(error->code, hw::ErrorCode::AuthenticationFailed);
    EXPECT_EQ(error->message, "handshake and attach must come before operations");
  }
  ASSERT_TRUE(c.handshake());
  // Handshaken but not attached: a second handshake is refused too.
  const auto again = error_of(c.call(body::HandshakeRequest{hw::client_handshake_request()}));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->code, hw::ErrorCode::AuthenticationFailed);
  ASSERT_TRUE(c.attach("desk", service->token()));
  // Once admitted, the same request gets a different kind of answer: an `UnsupportedOperation`
  // body instead of a `Response` with an error. `error_of` would return nothing for it, so the
  // body is looked at directly.
  auto late = c.call(body::HandshakeRequest{hw::client_handshake_request()});
  ASSERT_TRUE(late);
  const auto* unsupported = std::get_if<body::UnsupportedOperation>(&*late);
  ASSERT_NE(unsupported, nullptr);
  EXPECT_EQ(unsupported->operation, "handshake_request");
}

TEST(KorvaledOpening, BrokenFramesEndTheConnectionWithoutAnAnswer) {
  test_support::TempDir temp;
  auto service = start_service(temp.path());
  ASSERT_TRUE(service);
  // A frame starts with its length in four bytes, lowest first: 01 00 10 00 is 0x100001, one more
  // than 1,048,576. The second entry declares 5 and does carry 5 bytes, 9 in all, but they are not
  // a single JSON value. The lengths are spelled out because the zero bytes would otherwise end
  // the literals early.
  const std::vector<std::string> broken = {
      std::string("\x01\x00\x10\x00", 4),       // declares 1,048,577 bytes
      std::string("\x05\x00\x00\x00{}{}x", 9),  // not one frame
      std::string("\x02\x00", 2),               // a prefix cut short by the end below
  };
  for (const auto& bytes : broken) {
    auto client = service->connect();
    ASSERT_TRUE(client);
    // Closing the write side after this matters for the cut prefix: with the connection left open,
    // the service would have no way to know that the other two bytes are not coming.
    ASSERT_TRUE((*client)->send_raw(bytes));
    (*client)->close_write();
    EXPECT_TRUE((*client)->wait_closed(5s));
    // Looked at only after the close, when no late answer can still arrive.
    EXPECT_TRUE((*client)->backlog().empty());
  }
  // The service still serves.
  EXPECT_TRUE(service->attached("desk"));
}

// ---- terminals

TEST(KorvaledTerminals, LoginShellEchoesAndAReconnectGetsNoDuplicates) {
  test_support::TempDir temp;
  auto service = start_service(temp.path());
  ASSERT_TRUE(service);
  auto first = service->attached("desk-a");
  ASSERT_TRUE(first);

  const std::uint64_t id = create_terminal(*first);
  ASSERT_NE(id, 0u);
  // No cursor means this client has seen nothing yet.
  auto attached = first->terminal(terminal::op::Attach{id, std::nullopt});
  ASSERT_TRUE(attached && std::holds_alternative<terminal::result::Attached>(*attached));
  auto written = first->terminal(input(id, "echo hi\r"));
  ASSERT_TRUE(written && std::holds_alternative<terminal::result::Written>(*written));
  // The line breaks around the word tell the command's output from its echo: in the typed `echo
  // hi` a space stands before "hi", so the echo alone does not match.
  ASSERT_TRUE(first->wait_output(id, "\r\nhi\r\n")) << first->output(id);

  auto seen = first->records(id);
  ASSERT_FALSE(seen.empty());
  // Record numbers run without gaps, which is what lets a single number stand for everything
  // received so far.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i].sequence, seen[i - 1].sequence + 1);
  // A cursor pairs the last number with the epoch reported at the attach. It is put together
  // before the connection is dropped, from what this client really holds.
  const std::uint64_t epoch = std::get<terminal::result::Attached>(*attached).epoch;
  const terminal::TerminalCursor cursor{epoch, seen.back().sequence};
  // Drops the connection only; the terminal and its shell live on in the service, and the next
  // client finds them by the same id.
  first.reset();

  auto second = service->attached("desk-a");
  ASSERT_TRUE(second);
  auto again = second->terminal(terminal::op::Attach{id, cursor});
  ASSERT_TRUE(again && std::holds_alternative<terminal::result::Attached>(*again));
  ASSERT_TRUE(second->terminal(input(id, "echo again\r")));
  ASSERT_TRUE(second->wait_output(id, "\r\nagain\r\n")) << second->output(id);
  const auto more = second->records(id);
  ASSERT_FALSE(more.empty());
  // Nothing repeated and nothing lost: with a cursor at 12 the first record must be 13, even if it
  // was produced while no client was connected.
  EXPECT_EQ(more.front().sequence, cursor.sequence + 1);
  for (size_t i = 1; i < more.size(); ++i) EXPECT_EQ(more[i].sequence, more[i - 1].sequence + 1);
  EXPECT_EQ(second->output(id).find("echo hi"), std::string::npos) << "replayed what the cursor already had";
}

// A program found nowhere on the service's PATH is refused with its name
// beside the message (which an older desktop shows as it did), so that a
// desktop says which program is missing where, and a program that is there
// but cannot run is not called missing.
TEST(KorvaledTerminals, AProgramFoundNowhereIsNamedInTheRefusal) {
  test_support::TempDir temp;
  auto service = start_service(temp.path());
  ASSERT_TRUE(service);
  auto client = service->attached("desk-a");
  ASSERT_TRUE(client);
  // A shell that ran first: the login environment's capture is over, so
  // the next start is tried at once.
  const std::uint64_t shell = create_terminal(*client);
  ASSERT_NE(shell, 0u);
  // Without an attach the shell's output would not reach this client, and the wait below would run
  // out.
  ASSERT_TRUE(client->terminal(terminal::op::Attach{shell, std::nullopt}));
  ASSERT_TRUE(client->terminal(input(shell, "echo up\r")));
  ASSERT_TRUE(client->wait_output(shell, "\r\nup\r\n")) << client->output(shell);

  // `missing` is the expected value of the error's `missing_program`; empty means the error must
  // not name one.
  struct Case {
    std::string program;
    std::optional<std::string> missing;
  };
  // A bare name, which is looked up on PATH, an absolute path, and a path that exists but cannot
  // be executed.
  const Case cases[] = {
      {"korvale-no-such-program-3f9", "korvale-no-such-program-3f9"},
      {"/nonexistent/korvale/agent", "/nonexistent/korvale/agent"},
      {temp.path().string(), std::nullopt},  // a folder: there, but no program
  };
  for (const Case& c : cases) {
    terminal::op::Create create;
    create.peer_id = "w1:c1:9";
    create.program = terminal::program::Command{c.program, {}};
    create.columns = 80;
    create.rows = 24;
    const auto refused = error_of(client->call(body::TerminalOperation{create}));
    ASSERT_TRUE(refused) << c.program << " was not refused";
    // Compares two optionals, so for the folder it demands that the field is absent.
    EXPECT_EQ(refused->missing_program, c.missing) << c.program;
    // The message has the same beginning for all three, so it cannot tell a missing program from
    // one that fails to run; only the separate field does.
    EXPECT_NE(refused->message.find("failed to spawn command " + c.program), std::string::npos) << refused->message;
  }
}

TEST(KorvaledTerminals, RepeatedInputSequenceIsNotWrittenTwice) {
  test_support::TempDir temp;
  auto service = start_service(temp.path());
  ASSERT_TRUE(service);
  auto client = service->attached("desk-a");
  ASSERT_TRUE(client);
  const std::uint64_t id = create_terminal(*client);
  // Same text and same number twice. The repeat is answered as a success of another kind, not as
  // an error, so a client unsure whether its input arrived may send it again.
  auto first = client->terminal(input(id, "true\r", 5));
  auto repeat = client->terminal(input(id, "true\r", 5));
  ASSERT_TRUE(first && repeat);
  EXPECT_TRUE(std::holds_alternative<terminal::result::Written>(*first));
  EXPECT_TRUE(std::holds_alternative<terminal::result::AlreadyDelivered>(*repeat));

  const auto missing = error_of(client->call(body::TerminalOperation{terminal::op::Status{999}}));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code, hw::ErrorCode::NotFound);
  EXPECT_EQ(missing->message, "terminal 999 does not exist");
  // Acknowledging output of a terminal that does not exist is accepted, although asking for the
  // status of the same id is an error.
  auto acknowledged = client->terminal(terminal::op::Acknowledge{999, 1});
  ASSERT_TRUE(acknowledged);
  EXPECT_TRUE(std::holds_alternative<terminal::result::Acknowledged>(*acknowledged));
}

// What the records of terminal `id` a client received, up to `through`,
// draw into a model made at `size`, as a desktop makes it.
term::testing::Screen drawn(WireClient& client, std::uint64_t id, terminal::TerminalSize size, std::uint64_t through) {
  auto model = term::TerminalModel::with_scrollback(size.columns, size.rows, 10000);
  for (const auto& frame : client.backlog()) {
    const auto* batch = std::get_if<body::TerminalRecords>(&frame.body);
    if (batch == nullptr || batch->payload.terminal_id != id) continue;
    // Worked on as a copy, because the backlog still belongs to the client.
    terminal::TerminalRecords upto = batch->payload;
    // `through` may fall inside a batch: from records 5 to 9 with `through` at 7, the records 5, 6
    // and 7 are kept. Cutting here lets two clients be compared at the same point even if one has
    // already received more.
    std::erase_if(upto.items, [&](const terminal::TerminalRecord& r) { return r.sequence > through; });
    host_client::draw_records(model, upto);
  }
  return term::testing::screen_of(model);
}

TEST(KorvaledTerminals, ADesktopAttachingLaterReplaysTheScreenAtEveryWidthItHad) {
  test_support::TempDir temp;
  auto service = start_service(temp.path());
  ASSERT_TRUE(service);
  auto first = service->attached("desk-a");
  ASSERT_TRUE(first);
  // 40 columns are fewer than the 50 digits printed below, so the line has to wrap.
  terminal::op::Create create = std::get<terminal::op::Create>(login_shell());
  create.columns = 40;
  create.rows = 8;
  const std::uint64_t id = first->open_attached(create);
  ASSERT_NE(id, 0u);

  // Lines longer than the terminal is wide, each with a mark written after
  // a carriage return: where the mark lands depends on the width. The
  // typed commands wrap as well. Sums mark the end of each command's output.
  ASSERT_TRUE(first->terminal(input(id, "printf '%050d\\r#\\r\\n' 7; echo $((40+2))a\r")));
  ASSERT_TRUE(first->wait_output(id, "42a")) << first->output(id);
  auto resized = first->terminal(terminal::op::Resize{id, 60, 8});
  ASSERT_TRUE(resized && std::holds_alternative<terminal::result::Resized>(*resized));
  // The same again at the new width: 70 digits in 60 columns leave 10 on the second row.
  ASSERT_TRUE(first->terminal(input(id, "printf '%070d\\r#\\r\\n' 8; echo $((40+3))b\r")));
  ASSERT_TRUE(first->wait_output(id, "43b")) << first->output(id);

  auto second = service->attached("desk-b", hw::Access::ReadOnly);
  ASSERT_TRUE(second);
  auto attached = second->terminal(terminal::op::Attach{id, std::nullopt});
  ASSERT_TRUE(attached && std::holds_alternative<terminal::result::Attached>(*attached));
  // The last record that belongs to the state the second desktop attached to; both screens are
  // drawn up to here.
  const std::uint64_t through = std::get<terminal::result::Attached>(*attached).last_sequence;
  // The two connections receive their records independently, so the first one may still be behind
  // this point.
  ASSERT_TRUE(test_support::wait_until([&] {
    const auto seen = first->records(id);
    return !seen.empty() && seen.back().sequence >= through;
  }));

  // The first desktop's model lived through it all from the size the
  // terminal was made at; the second makes its model at today's size.
  const auto lived = drawn(*first, id, {40, 8}, through);
  // Makes sure the mark really overwrote a digit; otherwise two empty screens would pass the
  // comparison below.
  EXPECT_NE(lived.text.find("#000"), std::string::npos) << lived;
  // This model starts 60 wide, so it can match only if the replay also brings the earlier width of
  // 40: drawn at 60 throughout, the first line would not wrap and its mark would stand elsewhere.
  EXPECT_EQ(drawn(*second, id, {60, 8}, through), lived);
}

// ---- two desktops

TEST(KorvaledLease, SecondDesktopIsReadOnlyUntilItTakesOver) {
  test_support::TempDir temp;
  auto service = start_service(temp.path());
  ASSERT_TRUE(service);
  auto a = service->attached("desk-a");
  ASSERT_TRUE(a);
  ASSERT_NE(create_terminal(*a), 0u);

  // Handshake and attach are done by hand here because the test needs the admission itself, with
  // the access that was granted.
  auto b_client = service->connect();
  ASSERT_TRUE(b_client);
  auto& b = **b_client;
  ASSERT_TRUE(b.handshake());
  // Asks to write without taking over. The desktop is not turned away but admitted with less than
  // it asked for, so a client must read the granted access instead of assuming its own request.
  auto b_admission = b.attach("desk-b", service->token(), hw::Access::Writable, false);
  ASSERT_TRUE(b_admission);
  EXPECT_EQ(std::get<hw::admission::Admitted>(*b_admission).access, hw::Access::ReadOnly);
  const auto refused = error_of(b.call(body::TerminalOperation{login_shell()}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, hw::ErrorCode::CapabilityUnavailable);
  EXPECT_EQ(refused->message, "read-only: another desktop is driving this host");
  // Looking stays allowed: the list answers and shows the one terminal the other desktop made.
  auto listed = b.terminal(terminal::op::List{});
  ASSERT_TRUE(listed);
  EXPECT_EQ(std::get<terminal::result::Terminals>(*listed).terminals.size(), 1u);

  auto c_client = service->connect();
  ASSERT_TRUE(c_client);
  auto& c = **c_client;
  ASSERT_TRUE(c.handshake());
  // The same desktop name as before, on a new connection, now with the take-over flag set.
  auto c_admission = c.attach("desk-b", service->token(), hw::Access::Writable, true);
  ASSERT_TRUE(c_admission);
  EXPECT_EQ(std::get<hw::admission::Admitted>(*c_admission).access, hw::Access::Writable);

  // The demotion arrives unasked on the first desktop's open connection, which is not closed by
  // the take-over.
  auto changed = a->push([](const hw::FrameBody& f) { return std::holds_alternative<body::AccessChanged>(f); });
  ASSERT_TRUE(changed);
  EXPECT_EQ(std::get<body::AccessChanged>(*changed).access, hw::Access::ReadOnly);
  const auto demoted = error_of(a->call(body::TerminalOperation{login_shell()}));
  ASSERT_TRUE(demoted);
  EXPECT_EQ(demoted->message, "read-only: another desktop is driving this host");
  EXPECT_NE(create_terminal(c), 0u);

  // The desktop that took the host over leaves: the host goes back to the
  // one it was taken from, which is told it may write again.
  b_client->reset();
  // The arrow reaches the owning pointer inside the result, so `reset` destroys the client and its
  // connection. The references `b` and `c` dangle from here on.
  c_client->reset();
  // The access has to be part of the condition, because the earlier demotion was an
  // `AccessChanged` too.
  auto back = a->push([](const hw::FrameBody& f) {
    const auto* changed = std::get_if<body::AccessChanged>(&f);
    return changed && changed->access == hw::Access::Writable;
  });
  ASSERT_TRUE(back) << "the host was not handed back";
  EXPECT_NE(create_terminal(*a), 0u);
}

// A desktop driving the host stops reading while its terminal runs `yes`
// (hung): one that asks to write is told the driver stopped answering,
// told again when it reads once more, and may take the host over.
TEST(KorvaledLease, ADriverThatStopsReadingIsToldToTheDesktopWaitingToDrive) {
  test_support::TempDir temp;
  // Started directly because `start_service` takes no options.
  auto started = ServiceProcess::start(temp.path(), {.env = {{"KORVALE_TEST_DRIVER_SILENT_MS", "1000"}}});
  ASSERT_TRUE(started) << started.error();
  auto& service = *started;
  auto a = service->attached("desk-a");
  ASSERT_TRUE(a);
  terminal::op::Create yes;
  yes.peer_id = "w1:c1:1";
  // `yes` prints without end, so there is always output waiting for the driver and a stop in its
  // reading is bound to show.
  yes.program = terminal::program::Command{"yes", {}};
  yes.columns = 80;
  yes.rows = 24;
  const std::uint64_t id = a->open_attached(yes);
  ASSERT_NE(id, 0u);
  // Two lines in a row prove that output is flowing before the reading is stopped.
  ASSERT_TRUE(a->wait_output(id, "y\r\ny"));

  auto b = service->attached("desk-b");
  ASSERT_TRUE(b);
  // Waits for a `DriverState` with the wanted value; other frames, and a state with the opposite
  // value, do not satisfy it.
  const auto driver_said = [&](bool answering) {
    return b->push(
        [&](const hw::FrameBody& f) {
          const auto* state = std::get_if<body::DriverState>(&f);
          return state != nullptr && state->answering == answering;
        },
        120s);
  };
  // The client stops reading but keeps its connection open, so the service sees silence and not a
  // departure.
  a->hold_reading(true);
  ASSERT_TRUE(driver_said(false)) << "the desktop waiting to drive was not told";
  // A watcher that only reads is not told anything.
  auto watcher = service->attached("desk-w", hw::Access::ReadOnly);
  ASSERT_TRUE(watcher);

  a->hold_reading(false);
  ASSERT_TRUE(driver_said(true));
  a->hold_reading(true);
  ASSERT_TRUE(driver_said(false));
  // One that comes to wait while the driver is silent hears it at once.
  auto late = service->attached("desk-c");
  ASSERT_TRUE(late);
  // The driver fell silent before this desktop attached, so the state must also be sent to a
  // newcomer and not only when it changes.
  ASSERT_TRUE(late->push(
      [](const hw::FrameBody& f) {
        const auto* state = std::get_if<body::DriverState>(&f);
        return state != nullptr && !state->answering;
      },
      60s));

  // Desk B takes over: its waiting connection may write, and the terminal
  // is its to drive.
  auto takes = service->attached("desk-b", hw::Access::Writable, true);
  ASSERT_TRUE(takes);
  // The take-over was asked for on another connection. This one carries the same desktop name and
  // gains write access along with it.
  ASSERT_TRUE(b->push([](const hw::FrameBody& f) {
    const auto* changed = std::get_if<body::AccessChanged>(&f);
    return changed != nullptr && changed->access == hw::Access::Writable;
  }));
  // The terminal was made by the first desktop; closing it shows that control of running terminals
  // passes on with the host.
  auto closed = takes->terminal(terminal::op::Close{id});
  ASSERT_TRUE(closed && std::holds_alternative<terminal::result::Closed>(*closed));
  // Checked last, so that it covers the state changes sent during the whole test.
  for (const auto& frame : watcher->backlog()) {
    EXPECT_FALSE(std::holds_alternative<body::DriverState>(frame.body)) << "a read-only watcher was told";
  }
}

// A driver whose terminals print nothing sends and is sent nothing; the
// service still asks it, again and again, whether it is there. While it
// answers, the desktop waiting to drive hears nothing; once it stops
// (hung), that desktop is told, and told again when it answers.
TEST(KorvaledLease, AQuietDriverIsAskedAndOneThatStopsAnsweringIsToldToTheDesktopWaitingToDrive) {
  test_support::TempDir temp;
  auto started = ServiceProcess::start(temp.path(), {.env = {{"KORVALE_TEST_DRIVER_SILENT_MS", "1000"}}});
  ASSERT_TRUE(started) << started.error();
  auto& service = *started;
  auto a = service->attached("desk-a");
  ASSERT_TRUE(a);
  // Created without an attach, so no terminal output is sent to the driver and its pings are the
  // only traffic left to judge it by.
  ASSERT_NE(create_terminal(*a), 0u);
  auto b = service->attached("desk-b");
  ASSERT_TRUE(b);
  const auto driver_said = [&](bool answering) {
    return b->push(
        [&](const hw::FrameBody& f) {
          const auto* state = std::get_if<body::DriverState>(&f);
          return state != nullptr && state->answering == answering;
        },
        60s);
  };

  // Asked again and again while quiet, and answering each time.
  ASSERT_TRUE(test_support::wait_until([&] { return a->pings_answered() >= 4; }, 60s))
      << "the quiet driver was not asked";
  for (const auto& frame : b->backlog()) {
    EXPECT_FALSE(std::holds_alternative<body::DriverState>(frame.body)) << "told of a driver that answers";
  }

  // Counted before the pause, so the comparison at the end proves that pings are answered again
  // after it and not just before.
  const std::size_t answered = a->pings_answered();
  a->hold_reading(true);
  ASSERT_TRUE(driver_said(false)) << "the desktop waiting to drive was not told";
  a->hold_reading(false);
  ASSERT_TRUE(driver_said(true));
  EXPECT_GT(a->pings_answered(), answered);
  // Falling silent does not cost the driver its write access as long as nobody takes over.
  EXPECT_NE(create_terminal(*a), 0u) << "the driver still drives";
}

// ---- shutdown

TEST(KorvaledShutdown, IfIdleIsRefusedWhileATerminalRuns) {
  test_support::TempDir temp;
  auto service = start_service(temp.path());
  ASSERT_TRUE(service);
  auto client = service->attached("desk-a");
  ASSERT_TRUE(client);
  ASSERT_NE(create_terminal(*client), 0u);
  // `true` asks for a shutdown only if no terminal is running; `false`, in the next test, ends the
  // service regardless.
  auto answer = client->call(body::Shutdown{true});
  ASSERT_TRUE(answer);
  const auto* refused = std::get_if<body::ShutdownRefused>(&*answer);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->running_terminals, 1u);
  // A refused shutdown must leave no half-done cleanup: the endpoint is still published and the
  // same connection still answers.
  EXPECT_TRUE(std::filesystem::exists(service->run_dir() / "korvaled.json"));
  EXPECT_TRUE(client->call(body::Ping{}));
}

TEST(KorvaledShutdown, EndsTheServiceCleanly) {
  test_support::TempDir temp;
  auto service = start_service(temp.path());
  ASSERT_TRUE(service);
  auto client = service->attached("desk-a");
  ASSERT_TRUE(client);
  ASSERT_NE(create_terminal(*client), 0u);

  // Taken before the request, so the limit of 3 s covers the answer as well as the exit.
  const auto asked = std::chrono::steady_clock::now();
  auto answer = client->call(body::Shutdown{false});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(std::holds_alternative<body::ShutdownAccepted>(*answer));
  // Waits longer than the 3 s allowed below, so that a service ending after 5 s, say, is reported
  // as slow and its exit status is still checked.
  auto ended = service->wait_exit(10s);
  ASSERT_TRUE(ended);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
  EXPECT_EQ(ended->status.code, 0);
  EXPECT_FALSE(std::filesystem::exists(service->run_dir() / "korvaled.json"));
  EXPECT_FALSE(std::filesystem::exists(service->run_dir() / "session-running.json"));
  // A running service restores a missing endpoint file. The pause gives a leftover of that repair
  // time to show itself after the file was removed.
  std::this_thread::sleep_for(2500ms);
  EXPECT_FALSE(std::filesystem::exists(service->run_dir() / "korvaled.json")) << "put back after shutdown";
}

// ---- command line

struct CommandLineCase {
  // The arguments without the program's name. The expected texts are compared whole, so a missing
  // newline fails too.
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

TEST(KorvaledCommandLine, PrintsTheTextsWithTheirStatus) {
  test_support::TempDir temp;
  // Lies in the test's own folder, so that a wrongly accepted command line would not touch a real
  // state folder.
  const std::string dir = (temp / "state").string();
  const std::string usage = "usage: korvaled [--state-dir <dir>] [--proxy [--if-running] | --end-service [--pid <n>]]";
  const std::string version = "korvaled " + std::string(build_info::version()) + "\n";
  // Arguments are taken from left to right: `--version` first ends the run before `--bogus` is
  // looked at, and the reverse order stops at `--bogus`. 4294967296 is one more than 32 unsigned
  // bits can hold, hence a different cause than for -5. The value 7 is a valid number and fails
  // only because `--end-service` is absent.
  const std::vector<CommandLineCase> cases = {
      {{"--version"}, 0, version, ""},
      {{"--version", "--bogus"}, 0, version, ""},
      {{"--bogus", "--version"}, 1, "", "Error: unknown argument --bogus; " + usage + "\n"},
      {{"--state-dir"}, 1, "", "Error: --state-dir needs a path\n"},
      {{"--printenv"}, 1, "", "Error: --printenv needs a file\n"},
      {{"--pid"}, 1, "", "Error: --pid needs a process id\n"},
      {{"--pid", "-5", "--end-service"},
       1,
       "",
       "Error: --pid needs a process id\n\nCaused by:\n    invalid digit found in string\n"},
      {{"--pid", "4294967296", "--end-service"},
       1,
       "",
       "Error: --pid needs a process id\n\nCaused by:\n    number too large to fit in target type\n"},
      {{"--pid", "7"}, 1, "", "Error: --pid goes with --end-service\n"},
      {{"--end-service", "--proxy"}, 1, "", "Error: --end-service doesn't go with --proxy or --if-running\n"},
      {{"--end-service", "--if-running"}, 1, "", "Error: --end-service doesn't go with --proxy or --if-running\n"},
      {{"--state-dir", dir, "--if-running"}, 1, "", "Error: --if-running goes with --proxy\n"},
  };
  for (const auto& c : cases) {
    sys::Command command;
    command.program = ServiceProcess::program().string();
    command.args = c.args;
    // A command line accepted by mistake could start a service that does not return; the limit
    // ends the wait.
    command.timeout = 20s;
    auto ran = sys::run(command);
    ASSERT_TRUE(ran);
    // `front()` on an empty list is undefined, hence the check. Only the first argument is shown,
    // so the `--pid` cases look alike in a failure message.
    const std::string shown = c.args.empty() ? "" : c.args.front();
    EXPECT_EQ(ran->status.code, c.status) << shown;
    EXPECT_EQ(ran->stdout_data, c.out) << shown;
    EXPECT_EQ(ran->stderr_data, c.err) << shown;
  }
}

TEST(KorvaledCommandLine, PrintenvWritesThePrivateEnvironmentDump) {
  test_support::TempDir temp;
  const auto dump = temp / "env.json";
  sys::Command command;
  command.program = ServiceProcess::program().string();
  // `--proxy` comes first, yet the program writes the dump and exits with 0 instead of acting as a
  // proxy.
  command.args = {"--proxy", "--printenv", dump.string()};
  // The quotes in the value check the escaping: each must come out as a backslash and a quote in
  // the JSON text.
  command.env = {{"KORVALE_DUMP_PROBE", "a \"quoted\" value"}};
  command.timeout = 20s;
  auto ran = sys::run(command);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->status.code, 0) << ran->stderr_data;
  // An environment can hold credentials, so the dump may be readable by its owner only.
  EXPECT_EQ(mode_of(dump), 0600u);
  const std::string text = test_support::read_text(dump);
  // Searches the raw text, which also fixes the compact form with no space after the colon.
  EXPECT_NE(text.find(R"("KORVALE_DUMP_PROBE":"a \"quoted\" value")"), std::string::npos) << text;
}

}  // namespace
