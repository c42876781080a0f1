// Work carried between two machines while no desktop relays the canvas:
// this machine's korvaled reaches the other machine's korvaled through ssh
// (a test sshd on loopback) and carries the task there and its result back,
// and loses nothing and repeats nothing when the far side or the way to it
// goes away.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "korvaled/testing/two_machines.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace korvaled::testing::two_machines;
using korvaled::testing::ServiceOptions;
namespace body = host_wire::body;

const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

constexpr std::string_view kNotSynced = "Git was not synced (Korvale relayed this while the canvas was closed)";
constexpr std::string_view kUnreachable = "korvale-test-remote can't be reached now";
constexpr std::string_view kConnected = "connected, to relay the canvases planned with it";
constexpr std::string_view kStandingBy = "standing by for the far side's word";

// The service's test hooks (a faster relay clock, a shorter idle time) are
// compiled into the test builds' korvaled only; a release build's has none,
// and the tests that need one say so and skip there.
#ifdef KORVALE_TEST_HOOKS
constexpr bool kServiceHooks = true;
#else
constexpr bool kServiceHooks = false;
#endif
constexpr std::string_view kNoHooks =
    "this build's korvaled has no test hooks (a release build): the relay clock and idle time are real, ten minutes "
    "and two minutes";

// A's ask of B, with the marker its shell prints once the ask is over.
void ask(Home& home, std::string_view what, std::string_view marker) {
  ASSERT_TRUE(type(*home.desk, home.a,
                   "korvale ask B '" + std::string(what) + "'; echo \"ASK-" + std::string(marker) + "-$?\"\r"));
}

void store_plan(Home& home, std::uint64_t revision = 1) {
  auto stored = home.desk->call(far_plan(KORVALED_PROGRAM, revision));
  ASSERT_TRUE(stored && std::holds_alternative<body::RelayPlanStored>(*stored));
}

// Why an ask did not come back, with everything the two machines said.
std::string story(const Home& home, const Far& far, const SshServer& sshd) {
  return home.desk->output(home.a) + "\n--- B:\n" + (far.desk ? far.desk->output(far.b) : std::string("(gone)")) +
         "\n--- here:\n" + logs_of(home.service->state_dir()) + "\n--- there:\n" + logs_of(far_state(sshd)) +
         "\n--- sshd:\n" + sshd.log();
}

// Both machines up, A at home and B answering on the far one.
struct BothMachines {
  SshServer sshd;
  test_support::TempDir temp;
  Far far;
  Home home;

  explicit BothMachines(ServiceOptions options = {}) {
    auto started_far = start_far(sshd);
    if (!started_far) throw std::runtime_error(started_far.error());
    far = std::move(*started_far);
    auto started_home = start_home(sshd, temp.path() / "home", seen_from(true), std::move(options));
    if (!started_home) throw std::runtime_error(started_home.error());
    home = std::move(*started_home);
  }
};

// The plan stored and a first ask carried by the service alone: the link to
// the far machine is up.
void link_up(BothMachines& rig) {
  store_plan(rig.home);
  ask(rig.home, "print 41", "1");
  ASSERT_TRUE(rig.home.desk->wait_output(rig.home.a, "ASK-1-0", 150s)) << story(rig.home, rig.far, rig.sshd);
}

TEST(Relayer, AnAskCrossesToAnotherMachineAndItsResultComesBackWithNoDesktopRelaying) {
  BothMachines rig;
  store_plan(rig.home);

  ask(rig.home, "print 42", "EXIT");
  ASSERT_TRUE(rig.home.desk->wait_output(rig.home.a, "ASK-EXIT-0", 150s)) << story(rig.home, rig.far, rig.sshd);
  // The result carries the service's note that git was not synced, as the task did.
  EXPECT_NE(rig.home.desk->output(rig.home.a).find("42\r\n" + std::string(kNotSynced)), std::string::npos)
      << rig.home.desk->output(rig.home.a);
  const std::string typed = rig.far.desk->output(rig.far.b);
  EXPECT_NE(typed.find("print 42"), std::string::npos) << typed;
  EXPECT_NE(typed.find(kNotSynced), std::string::npos) << typed;

  // Both crossings are in this machine's audit log, carried by the service.
  std::string audit;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        audit = audit_of(rig.home.service->state_dir());
        return audit.find("\"result\":true") != std::string::npos;
      },
      120s))
      << audit;
  EXPECT_NE(audit.find(R"("kind":"cross_host_task","canvas":"w:c","task":"task-)"), std::string::npos) << audit;
  EXPECT_NE(audit.find(R"("from_host":"local","to_host":"far","result":false,"by":"service")"), std::string::npos)
      << audit;
  EXPECT_NE(audit.find(R"("from_host":"far","to_host":"local","result":true,"by":"service")"), std::string::npos)
      << audit;
}

// The far service is reached but has never had this canvas: it refuses
// the topology, and its words become what the agents here see.
TEST(Relayer, AFarServiceWithoutTheCanvasIsShownWithItsRefusal) {
  SshServer sshd;
  test_support::TempDir temp;
  auto far = korvaled::testing::ServiceProcess::start(far_state(sshd));
  ASSERT_TRUE(far) << far.error();
  auto home = start_home(sshd, temp.path() / "home", seen_from(true));
  ASSERT_TRUE(home) << home.error();
  store_plan(*home);

  ASSERT_TRUE(type(*home->desk, home->a,
                   "until korvale peers | grep -q 'this canvas is not on this machine; open it in Korvale first'; do "
                   "sleep 0.2; done; echo NOTE-\"SEEN\"\r"));
  ASSERT_TRUE(home->desk->wait_output(home->a, "NOTE-SEEN", 60s)) << home->desk->output(home->a) << "\n--- here:\n"
                                                                  << logs_of(home->service->state_dir());
}

// ssh refuses the service's key: the agents here are told so, with the
// key that was offered, in words, not ssh's own; nothing says it waits for
// a sign-in that nothing asks for.
TEST(Relayer, AMachineThatRefusesTheKeyIsToldWithTheKeyOffered) {
  SshServer sshd(SshServer::Variant::WrongKey);
  test_support::TempDir temp;
  auto home = start_home(sshd, temp.path() / "home", seen_from(true));
  ASSERT_TRUE(home) << home.error();
  store_plan(*home);

  const std::string key = (sshd.client_config().parent_path() / "client_key").string();
  ASSERT_TRUE(type(*home->desk, home->a,
                   "until korvale peers | grep -F -q 'korvale-test-remote refused this computer'; do sleep 0.2; done; "
                   "korvale peers; echo NOTE-\"SEEN\"\r"));
  ASSERT_TRUE(home->desk->wait_output(home->a, "NOTE-SEEN", 60s)) << home->desk->output(home->a) << "\n--- sshd:\n"
                                                                  << sshd.log();
  const std::string said = home->desk->output(home->a);
  EXPECT_NE(said.find(key + " (ED25519 SHA256:"), std::string::npos) << said;
  EXPECT_EQ(said.find("Permission denied"), std::string::npos) << said;
  EXPECT_EQ(said.find("waiting for sign-in"), std::string::npos) << said;
}

// A desktop relays the layer but cannot reach the machine (its link is
// cut): the service stands back and says nothing of its own, so the
// desktop's word is what A's ask tells, once; it goes with the desktop.
TEST(Relayer, AnAskSaysOnceWhyItsTaskWaitsForAMachineTheRelayingDesktopCannotReach) {
  SshServer sshd;
  test_support::TempDir temp;
  auto home = start_home(sshd, temp.path() / "home", seen_from(true));
  ASSERT_TRUE(home) << home.error();
  auto relaying = home->service->attached("desk");
  ASSERT_TRUE(relaying);
  constexpr std::string_view kCut = "far can't be reached now";
  auto noted = relaying->call(body::MachineNote{kLayer, "far", std::string(kCut)});
  ASSERT_TRUE(noted && std::holds_alternative<body::Response>(*noted));
  ask(*home, "print 42", "EXIT");
  ASSERT_TRUE(home->desk->wait_output(home->a, "has not reached far yet: " + std::string(kCut), 60s))
      << home->desk->output(home->a);

  relaying.reset();
  ASSERT_TRUE(home->desk->wait_output(home->a, "is on its way to far", 60s)) << home->desk->output(home->a);
  const std::string said = home->desk->output(home->a);
  EXPECT_EQ(said.find(kCut), said.rfind(kCut)) << "said more than once\n" << said;
}

// Milliseconds since `from`.
int ms_since(std::chrono::steady_clock::time_point from) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count());
}

// The way between the machines is cut, with Korvale closed and with it
// open (a desktop attends the layer here): an agent on either side whose
// task waits to cross is told why in words, the home one by the relayer
// that cannot reach the far machine, the far one by its own service, which
// no carrier has come to.
TEST(Relayer, BothEndsOfACutAreToldInWordsWhyTheirTasksWait) {
  for (const bool korvale_open : {false, true}) {
    SCOPED_TRACE(korvale_open ? "Korvale open" : "Korvale closed");
    SshServer sshd;
    test_support::TempDir temp;
    auto far = start_far(sshd, "echo B-READY; exec /bin/sh -i", kLoopB);
    ASSERT_TRUE(far) << far.error();
    auto home = start_home(sshd, temp.path() / "home", seen_from(true, 1, kLoopB));
    ASSERT_TRUE(home) << home.error();
    std::unique_ptr<korvaled::testing::WireClient> desktop;
    if (korvale_open) {
      desktop = home->service->attached("desk");
      ASSERT_TRUE(desktop);
      auto attended = desktop->call(body::RelayAttend{kLayer, true, false});
      ASSERT_TRUE(attended && std::holds_alternative<body::Response>(*attended));
    }
    auto stored = home->desk->call(far_plan(KORVALED_PROGRAM, 1, kLoopB));
    ASSERT_TRUE(stored && std::holds_alternative<body::RelayPlanStored>(*stored));
    const auto home_state = home->service->state_dir();
    ASSERT_TRUE(
        test_support::wait_until([&] { return logs_of(home_state).find(kConnected) != std::string::npos; }, 120s))
        << logs_of(home_state);

    sshd.pause();
    const auto cut = std::chrono::steady_clock::now();
    ASSERT_TRUE(type(*far->desk, far->b, "korvale ask A 'print 7'\r"));
    ASSERT_TRUE(type(*home->desk, home->a, "korvale ask B 'print 8'\r"));
    const std::string far_told = "has not reached the home machine yet: the home machine can't be reached now";
    const std::string home_told = "has not reached far yet: " + std::string(kUnreachable);
    ASSERT_TRUE(far->desk->wait_output(far->b, far_told, 60s)) << story(*home, *far, sshd);
    RecordProperty(korvale_open ? "far_told_ms_open" : "far_told_ms_closed", ms_since(cut));
    ASSERT_TRUE(home->desk->wait_output(home->a, home_told, 60s)) << story(*home, *far, sshd);
    RecordProperty(korvale_open ? "home_told_ms_open" : "home_told_ms_closed", ms_since(cut));
    for (const std::string& said : {far->desk->output(far->b), home->desk->output(home->a)}) {
      EXPECT_EQ(said.find("i/o"), std::string::npos) << said;
      EXPECT_EQ(said.find("protocol error"), std::string::npos) << said;
    }
    ASSERT_TRUE(sshd.resume()) << sshd.log();
  }
}

// The far user's keys change while the link is up, and the link is cut:
// the agent waiting here hears the machine refused this computer's key, in
// words, and never the lost link's own text.
TEST(Relayer, ALinkLostToARefusedKeySaysTheKeyWasRefused) {
  BothMachines rig;
  ASSERT_NO_FATAL_FAILURE(link_up(rig));
  rig.sshd.refuse_the_clients_key();
  rig.sshd.end_sessions();
  ask(rig.home, "print 43", "2");
  ASSERT_TRUE(rig.home.desk->wait_output(rig.home.a, "korvale-test-remote refused this computer's key", 120s))
      << story(rig.home, rig.far, rig.sshd);
  const std::string said = rig.home.desk->output(rig.home.a);
  EXPECT_EQ(said.find("i/o"), std::string::npos) << said;
  EXPECT_EQ(said.find("Broken pipe"), std::string::npos) << said;
}

// The key is mended while the machine refuses it: the service
// tries again within a minute, not five, and the task asked meanwhile
// crosses and its result comes back.
TEST(Relayer, ATaskForAMachineThatRefusedTheKeyCrossesOnceTheKeyIsMended) {
  SshServer sshd(SshServer::Variant::WrongKey);
  test_support::TempDir temp;
  auto far = start_far(sshd);
  ASSERT_TRUE(far) << far.error();
  auto home = start_home(sshd, temp.path() / "home", seen_from(true));
  ASSERT_TRUE(home) << home.error();
  store_plan(*home);
  ASSERT_TRUE(type(*home->desk, home->a,
                   "until korvale peers | grep -F -q 'korvale-test-remote refused this computer'; do sleep 0.2; done; "
                   "echo NOTE-\"SEEN\"\r"));
  ASSERT_TRUE(home->desk->wait_output(home->a, "NOTE-SEEN", 60s)) << home->desk->output(home->a);
  ask(*home, "print 42", "EXIT");

  sshd.take_the_clients_key();
  // A back-off of a minute at most, and the crossing itself.
  ASSERT_TRUE(home->desk->wait_output(home->a, "ASK-EXIT-0", 150s)) << story(*home, *far, sshd);
  EXPECT_NE(home->desk->output(home->a).find("42"), std::string::npos) << home->desk->output(home->a);
}

// A desktop's hub met the machine refusing its login six times: the
// service's link keeps to that one schedule (it does not dial, and the
// agent here hears the hub's reason), and the desktop's "try now" (its
// Reconnect now) sends it at once, long before the minute of back-off
// that schedule had left.
TEST(Relayer, TheLinkKeepsToTheScheduleADesktopsTriesMadeAndDialsAtItsTryNow) {
  BothMachines rig;
  namespace relay = host_wire::relay;
  const relay::MachineTarget machine =
      relay::target::Ssh{std::string(SshServer::kHost), std::nullopt, std::nullopt, KORVALED_PROGRAM};
  const std::string why = "korvale-test-remote refused the desktop's key (its own words)";
  const std::size_t logins = rig.sshd.logins();
  const auto step = [&](relay::ReachOp op) {
    auto answered = rig.home.desk->call(body::MachineReach{machine, std::move(op)});
    const auto* turn = answered ? std::get_if<body::MachineTurn>(&*answered) : nullptr;
    EXPECT_NE(turn, nullptr) << (answered ? answered->debug_text() : std::string("no answer"));
    return turn ? turn->payload : relay::MachineTurn{};
  };
  const auto first = step(relay::reach_op::Ask{});
  ASSERT_TRUE(first.go);
  std::uint64_t wait_ms = 0;
  for (int refused = 0; refused < 6; ++refused) {
    wait_ms = step(relay::reach_op::Failed{refused == 0 ? first.ticket : 0, false, why}).wait_ms;
  }
  EXPECT_EQ(wait_ms, 60'000u);
  EXPECT_FALSE(step(relay::reach_op::Ask{}).go) << "a minute to wait";
  store_plan(rig.home);
  ask(rig.home, "print 42", "1");
  ASSERT_TRUE(rig.home.desk->wait_output(rig.home.a, why, 60s)) << story(rig.home, rig.far, rig.sshd);
  EXPECT_EQ(rig.sshd.logins(), logins) << rig.sshd.log();

  (void)step(relay::reach_op::TryNow{});
  ASSERT_TRUE(rig.home.desk->wait_output(rig.home.a, "ASK-1-0", 45s)) << story(rig.home, rig.far, rig.sshd);
  EXPECT_EQ(rig.sshd.logins(), logins + 1) << rig.sshd.log();
}

// The far service is killed outright while the link to it is up. The link
// fails, is retried as a link that cannot be reached, and once the far
// machine's service runs again the task asked meanwhile reaches B once and
// its result comes back once.
TEST(Relayer, AFarServiceKilledWhileLinkedGetsTheTaskAskedMeanwhileOnceItIsBack) {
  BothMachines rig;
  ASSERT_NO_FATAL_FAILURE(link_up(rig));

  ASSERT_EQ(::kill(rig.far.service->pid(), SIGKILL), 0);
  // Kept away until the test brings the far service back itself: the far
  // side's proxy would otherwise start one of its own.
  rig.sshd.pause();
  rig.far.desk.reset();
  rig.far.service.reset();
  // The killed service's endpoint file stays behind; the test's start waits
  // for the new service's own.
  std::filesystem::remove(far_state(rig.sshd) / "run" / "korvaled.json");
  ask(rig.home, "print 43", "2");
  const auto home_state = rig.home.service->state_dir();
  ASSERT_TRUE(
      test_support::wait_until([&] { return logs_of(home_state).find(kUnreachable) != std::string::npos; }, 60s))
      << logs_of(home_state);

  auto back = start_far(rig.sshd);
  ASSERT_TRUE(back) << back.error();
  rig.far = std::move(*back);
  ASSERT_TRUE(rig.sshd.resume()) << rig.sshd.log();
  ASSERT_TRUE(rig.home.desk->wait_output(rig.home.a, "ASK-2-0", 150s)) << story(rig.home, rig.far, rig.sshd);

  // B echoes its word only after its result went out, so the result can be
  // home before the word is in B's output here.
  EXPECT_TRUE(rig.far.desk->wait_output(rig.far.b, "ANSWERED-", 60s)) << rig.far.desk->output(rig.far.b);
  EXPECT_EQ(count(rig.far.desk->output(rig.far.b), "print 43"), 1u) << rig.far.desk->output(rig.far.b);
  EXPECT_EQ(count(rig.far.desk->output(rig.far.b), "ANSWERED-"), 1u) << rig.far.desk->output(rig.far.b);
  // The record follows the crossing it tells of.
  std::string audit;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        audit = audit_of(home_state);
        return count(audit, R"("result":true,"by":"service")") >= 2;
      },
      120s))
      << audit;
  EXPECT_EQ(count(audit, R"("to_host":"far","result":false,"by":"service")"), 2u) << audit;
  EXPECT_EQ(count(audit, R"("from_host":"far","to_host":"local","result":true,"by":"service")"), 2u) << audit;
}

// The far machine's sshd stops. The link is retried again and again while
// the task waits; a machine that cannot be reached never has its task given
// up, even long past the give-up time of a far side that asks for retries
// (the relay clock runs 120 times fast here: ten minutes in five seconds).
TEST(Relayer, WhileTheFarSshdIsDownTheLinkIsRetriedAndTheTaskWaitsToCrossOnceItIsBack) {
  ServiceOptions fast;
  fast.env["KORVALE_TEST_RELAY_CLOCK_SCALE"] = "120";
  BothMachines rig(std::move(fast));
  ASSERT_NO_FATAL_FAILURE(link_up(rig));

  rig.sshd.pause();
  ask(rig.home, "print 43", "2");
  const auto home_state = rig.home.service->state_dir();
  // Four failed attempts: 1 + 2 + 4 seconds of waits between them, over
  // ten minutes of the relay clock.
  ASSERT_TRUE(test_support::wait_until([&] { return count(logs_of(home_state), kUnreachable) >= 4; }, 120s))
      << logs_of(home_state);
  EXPECT_NE(logs_of(home_state).find("not relaying with it now"), std::string::npos);
  EXPECT_EQ(rig.home.desk->output(rig.home.a).find("could not take the task"), std::string::npos)
      << rig.home.desk->output(rig.home.a);

  ASSERT_TRUE(rig.sshd.resume()) << rig.sshd.log();
  ASSERT_TRUE(rig.home.desk->wait_output(rig.home.a, "ASK-2-0", 150s)) << story(rig.home, rig.far, rig.sshd);
  EXPECT_EQ(count(rig.far.desk->output(rig.far.b), "print 43"), 1u) << rig.far.desk->output(rig.far.b);
}

// The far bridge holds an older canvas than the task was asked on and asks
// for a retry every time. After ten minutes of that (five seconds at the
// sped-up relay clock) the task is given up: A's ask fails with the reason,
// and B never sees it.
TEST(Relayer, ATaskTheFarBridgeKeepsAskingToRetryIsGivenUpAfterTenMinutes) {
  if (!kServiceHooks) GTEST_SKIP() << kNoHooks;
  SshServer sshd;
  test_support::TempDir temp;
  auto far = start_far(sshd);
  ASSERT_TRUE(far) << far.error();
  ServiceOptions fast;
  fast.env["KORVALE_TEST_RELAY_CLOCK_SCALE"] = "120";
  // Here the canvas moved on to revision 2; the far machine was last told of 1.
  auto home = start_home(sshd, temp.path() / "home", seen_from(true, 2), std::move(fast));
  ASSERT_TRUE(home) << home.error();
  store_plan(*home, 1);

  ask(*home, "print 44", "1");
  ASSERT_TRUE(home->desk->wait_output(home->a, "not delivered after 10 minutes", 150s)) << story(*home, *far, sshd);
  // The tool's status for a task that failed.
  ASSERT_TRUE(home->desk->wait_output(home->a, "ASK-1-2", 120s)) << home->desk->output(home->a);
  EXPECT_NE(home->desk->output(home->a).find(
                "far could not take the task: not delivered after 10 minutes: canvas changed; resync (item "
                "revision 2, bridge revision 1)"),
            std::string::npos)
      << home->desk->output(home->a);
  EXPECT_EQ(far->desk->output(far->b).find("print 44"), std::string::npos) << far->desk->output(far->b);
}

// The link carried nothing for a while and stands by: a task that an agent
// on the far machine asks of an agent here crosses at the far side's word,
// over that link, with no look-in and no new connection; its result goes
// back the same way.
TEST(Relayer, AFarAgentsTaskCrossesHomeAtItsWordOnceTheLinkStandsBy) {
  if (!kServiceHooks) GTEST_SKIP() << kNoHooks;
  SshServer sshd;
  test_support::TempDir temp;
  auto far = start_far(sshd, "echo B-READY; exec /bin/sh -i", kLoopB);
  ASSERT_TRUE(far) << far.error();
  ServiceOptions idle;
  idle.env["KORVALE_TEST_RELAY_IDLE_MS"] = "1000";
  auto home = start_home(sshd, temp.path() / "home", seen_from(true, 1, kLoopB), std::move(idle));
  ASSERT_TRUE(home) << home.error();
  // A answers every task it takes with `korvale next`.
  ASSERT_TRUE(type(*home->desk, home->a, std::string(kNextTaskAgent) + "\r"));
  ASSERT_TRUE(home->desk->wait_output(home->a, "B-READY", 60s)) << home->desk->output(home->a);
  auto stored = home->desk->call(far_plan(KORVALED_PROGRAM, 1, kLoopB));
  ASSERT_TRUE(stored && std::holds_alternative<body::RelayPlanStored>(*stored));

  const auto home_state = home->service->state_dir();
  ASSERT_TRUE(
      test_support::wait_until([&] { return logs_of(home_state).find(kStandingBy) != std::string::npos; }, 120s))
      << logs_of(home_state);
  const std::size_t connections = count(logs_of(home_state), kConnected);
  ASSERT_EQ(connections, 1u) << logs_of(home_state);

  ASSERT_TRUE(type(*far->desk, far->b, "korvale ask A 'print 7'; echo \"FAR-ASK-$?\"\r"));
  ASSERT_TRUE(far->desk->wait_output(far->b, "FAR-ASK-0", 120s)) << story(*home, *far, sshd);
  EXPECT_NE(far->desk->output(far->b).find("42"), std::string::npos) << far->desk->output(far->b);
  // A's shell says it answered once `korvale result` returned, which may come
  // after the result reached the far side.
  EXPECT_TRUE(home->desk->wait_output(home->a, "ANSWERED-task-", 60s)) << home->desk->output(home->a);
  EXPECT_EQ(count(logs_of(home_state), kConnected), connections) << logs_of(home_state);
  EXPECT_NE(logs_of(home_state).find("link woken"), std::string::npos) << logs_of(home_state);
}

// The link stands by, and the way to the far machine is cut (its sshd and
// every session through it gone) with Korvale closed, as a network drop or
// a laptop's sleep does. The service keeps trying about a second apart for
// as long as the cut lasts, without closing the link; a task the far agent
// asks right after the way is open again crosses home over the one new
// connection, and its result goes back.
TEST(Relayer, AfterACutTheLostLinkKeepsTryingAndAFarTaskCrossesOnceTheWayIsOpen) {
  if (!kServiceHooks) GTEST_SKIP() << kNoHooks;
  SshServer sshd;
  test_support::TempDir temp;
  auto far = start_far(sshd, "echo B-READY; exec /bin/sh -i", kLoopB);
  ASSERT_TRUE(far) << far.error();
  ServiceOptions idle;
  idle.env["KORVALE_TEST_RELAY_IDLE_MS"] = "1000";
  auto home = start_home(sshd, temp.path() / "home", seen_from(true, 1, kLoopB), std::move(idle));
  ASSERT_TRUE(home) << home.error();
  ASSERT_TRUE(type(*home->desk, home->a, std::string(kNextTaskAgent) + "\r"));
  ASSERT_TRUE(home->desk->wait_output(home->a, "B-READY", 60s)) << home->desk->output(home->a);
  auto stored = home->desk->call(far_plan(KORVALED_PROGRAM, 1, kLoopB));
  ASSERT_TRUE(stored && std::holds_alternative<body::RelayPlanStored>(*stored));
  const auto home_state = home->service->state_dir();
  ASSERT_TRUE(
      test_support::wait_until([&] { return logs_of(home_state).find(kStandingBy) != std::string::npos; }, 120s))
      << logs_of(home_state);
  ASSERT_EQ(count(logs_of(home_state), kConnected), 1u) << logs_of(home_state);

  sshd.pause();
  ASSERT_TRUE(
      test_support::wait_until([&] { return logs_of(home_state).find("lost the link") != std::string::npos; }, 60s))
      << logs_of(home_state);
  // The cut lasts twelve seconds. The attempts meanwhile come half a second
  // after the loss, then a second apart; the first ten are said.
  std::this_thread::sleep_for(12s);
  ASSERT_TRUE(test_support::wait_until([&] { return count(logs_of(home_state), kUnreachable) >= 9; }, 60s))
      << logs_of(home_state);
  EXPECT_EQ(logs_of(home_state).find("closed the link"), std::string::npos) << logs_of(home_state);

  ASSERT_TRUE(sshd.resume()) << sshd.log();
  const auto open_again = std::chrono::steady_clock::now();
  ASSERT_TRUE(type(*far->desk, far->b, "korvale ask A 'print 7'; echo \"FAR-ASK-$?\"\r"));
  // Back by the retries, long before a look-in two minutes after a close
  // would have opened it.
  ASSERT_TRUE(test_support::wait_until([&] { return count(logs_of(home_state), kConnected) == 2; }, 30s))
      << logs_of(home_state);
  const std::string crossed_home = R"("from_host":"far","to_host":"local","result":false,"by":"service")";
  ASSERT_TRUE(
      test_support::wait_until([&] { return audit_of(home_state).find(crossed_home) != std::string::npos; }, 120s))
      << story(*home, *far, sshd);
  RecordProperty("crossed_ms_after_the_way_opened",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - open_again)
                                      .count()));
  ASSERT_TRUE(far->desk->wait_output(far->b, "FAR-ASK-0", 120s)) << story(*home, *far, sshd);
  EXPECT_NE(far->desk->output(far->b).find("42"), std::string::npos) << far->desk->output(far->b);
  EXPECT_TRUE(home->desk->wait_output(home->a, "ANSWERED-task-", 60s)) << home->desk->output(home->a);
  EXPECT_EQ(count(home->desk->output(home->a), "ANSWERED-task-"), 1u) << home->desk->output(home->a);
  // One connection made again, by the retries: no look-in came after it.
  EXPECT_EQ(count(logs_of(home_state), kConnected), 2u) << logs_of(home_state);
}

// The `next_try_ms` of each "not relaying with it now" the service logged,
// in order.
std::vector<long> next_tries(const std::string& log) {
  std::vector<long> out;
  constexpr std::string_view kField = "next_try_ms=";
  for (std::size_t at = log.find("not relaying with it now"); at != std::string::npos;
       at = log.find("not relaying with it now", at + 1)) {
    const std::size_t line_end = log.find('\n', at);
    const std::size_t field = log.find(kField, at);
    if (field == std::string::npos || field > line_end) continue;
    out.push_back(std::stol(log.substr(field + kField.size())));
  }
  return out;
}

// A home in `at` whose plan names `sshd`, until the service said its third
// next try: the first three are 2, 4 and 8 seconds apart. The tries said.
std::vector<long> backed_off_tries(SshServer& sshd, const fs::path& at) {
  auto home = start_home(sshd, at / "home", seen_from(true));
  if (!home) {
    ADD_FAILURE() << home.error();
    return {};
  }
  store_plan(*home);
  const auto home_state = home->service->state_dir();
  if (!test_support::wait_until([&] { return next_tries(logs_of(home_state)).size() >= 3; }, 120s)) {
    ADD_FAILURE() << logs_of(home_state) << "\n--- sshd:\n" << sshd.log();
    return {};
  }
  const auto tries = next_tries(logs_of(home_state));
  EXPECT_EQ(std::vector<long>(tries.begin(), tries.begin() + 3), (std::vector<long>{2000, 4000, 8000}))
      << logs_of(home_state);
  return tries;
}

// A far host that takes each login and drops it at once: the service backs
// off, 2, 4, 8 … seconds towards a minute between tries, so the host sees
// a few logins in the first minute and then about one a minute, never one
// a second.
TEST(Relayer, AHostThatDropsEachLinkIsTriedLessAndLessOften) {
  SshServer sshd(SshServer::Variant::DropsLinks);
  test_support::TempDir temp;
  const auto tries = backed_off_tries(sshd, temp.path());
  ASSERT_GE(tries.size(), 3u);
  // One login a try, and no more tries than that.
  EXPECT_GE(sshd.logins(), 3u) << sshd.log();
  EXPECT_LE(sshd.logins(), tries.size() + 1) << sshd.log();
}

// A far sshd whose banner holds ssh's own words for a closed way, and that
// drops each connection before the login: its port answered, so it is
// backed off as a refusing host, never tried once a second.
TEST(Relayer, AnSshdWhoseBannerSaysTheWayIsClosedIsTriedLessAndLessOften) {
  SshServer sshd(SshServer::Variant::BannerThenCloses);
  test_support::TempDir temp;
  const auto tries = backed_off_tries(sshd, temp.path());
  ASSERT_GE(tries.size(), 3u);
  EXPECT_GE(sshd.connections(), 3u) << sshd.log();
  EXPECT_LE(sshd.connections(), tries.size() + 1) << sshd.log();
  EXPECT_EQ(sshd.logins(), 0u) << sshd.log();
}

// ssh processes of `parent` that ended and that nobody reaped yet.
std::size_t unreaped_children(pid_t parent) {
  std::size_t found = 0;
  for (const auto& name : test_support::names_in("/proc")) {
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = test_support::read_file(std::filesystem::path("/proc") / name / "stat").value_or("");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (state == 'Z' && ppid == parent) ++found;
  }
  return found;
}

// The machine leaves the plan (it was detached), and then its side ends
// the connection: the service closes that link at once, and its ssh is not
// left a zombie until the link's idle time is up.
TEST(Relayer, ALinkNoPlanRelaysWithIsClosedAndItsSshReapedAsSoonAsItsConnectionEnds) {
  BothMachines rig;
  ASSERT_NO_FATAL_FAILURE(link_up(rig));
  auto detached = far_plan(KORVALED_PROGRAM, 2);
  detached.plan.machines.clear();
  auto stored = rig.home.desk->call(detached);
  ASSERT_TRUE(stored && std::holds_alternative<body::RelayPlanStored>(*stored));
  rig.sshd.end_sessions();
  const auto home_state = rig.home.service->state_dir();
  ASSERT_TRUE(test_support::wait_until(
      [&] { return logs_of(home_state).find("closed the link: its connection ended") != std::string::npos; }, 60s))
      << logs_of(home_state);
  EXPECT_TRUE(test_support::wait_until([&] { return unreaped_children(rig.home.service->pid()) == 0; }, 20s));
}

// A desktop opens the canvas and relays the layer for a while, then closes:
// the service's standing-by link is left as it is meanwhile, neither closed
// nor made again, and carries the far agent's next task at its word.
TEST(Relayer, ADesktopRelayingTheLayerForAWhileLeavesTheStandingByLinkAsItIs) {
  if (!kServiceHooks) GTEST_SKIP() << kNoHooks;
  SshServer sshd;
  test_support::TempDir temp;
  auto far = start_far(sshd, "echo B-READY; exec /bin/sh -i", kLoopB);
  ASSERT_TRUE(far) << far.error();
  ServiceOptions idle;
  idle.env["KORVALE_TEST_RELAY_IDLE_MS"] = "1000";
  auto home = start_home(sshd, temp.path() / "home", seen_from(true, 1, kLoopB), std::move(idle));
  ASSERT_TRUE(home) << home.error();
  ASSERT_TRUE(type(*home->desk, home->a, std::string(kNextTaskAgent) + "\r"));
  ASSERT_TRUE(home->desk->wait_output(home->a, "B-READY", 60s)) << home->desk->output(home->a);
  auto stored = home->desk->call(far_plan(KORVALED_PROGRAM, 1, kLoopB));
  ASSERT_TRUE(stored && std::holds_alternative<body::RelayPlanStored>(*stored));
  const auto home_state = home->service->state_dir();
  ASSERT_TRUE(
      test_support::wait_until([&] { return logs_of(home_state).find(kStandingBy) != std::string::npos; }, 120s))
      << logs_of(home_state);

  // The desktop keeps the layer's lease as an open canvas does, for several
  // of the link's idle times.
  const auto claimed = [&] {
    auto answer = home->desk->call(body::RelayClaim{kLayer});
    const auto* grant = answer ? std::get_if<body::RelayClaimed>(&*answer) : nullptr;
    return grant != nullptr && std::holds_alternative<host_wire::relay::grant::Granted>(grant->payload);
  };
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(claimed());
    std::this_thread::sleep_for(1s);
  }

  ASSERT_TRUE(type(*far->desk, far->b, "korvale ask A 'print 7'; echo \"FAR-ASK-$?\"\r"));
  ASSERT_TRUE(far->desk->wait_output(far->b, "FAR-ASK-0", 120s)) << story(*home, *far, sshd);
  EXPECT_EQ(count(logs_of(home_state), kConnected), 1u) << logs_of(home_state);
  EXPECT_EQ(logs_of(home_state).find("closed the link"), std::string::npos) << logs_of(home_state);
}

// A second desktop takes this host over and claims the layer's relay lease
// the way a desktop with the canvas open keeps it (claiming again before the
// five seconds run out): the service stops relaying the layer, and takes it
// up again once the claims stop. The task asked meanwhile crosses once.
TEST(Relayer, ADesktopThatTakesTheHostOverAndClaimsTheLayerStopsTheServiceRelayingIt) {
  BothMachines rig;
  ASSERT_NO_FATAL_FAILURE(link_up(rig));

  auto second = rig.home.service->attached("desk2", host_wire::Access::Writable, true);
  ASSERT_TRUE(second);
  const auto claim = [&] {
    auto answer = second->call(body::RelayClaim{kLayer});
    const auto* claimed = answer ? std::get_if<body::RelayClaimed>(&*answer) : nullptr;
    return claimed != nullptr && std::holds_alternative<host_wire::relay::grant::Granted>(claimed->payload);
  };
  ASSERT_TRUE(claim());
  // The first desktop is read-only now: the second types A's next ask.
  ASSERT_TRUE(type(*second, rig.home.a, "korvale ask B 'print 43'; echo \"ASK-2-$?\"\r"));
  std::atomic<bool> claiming = true;
  std::atomic<bool> granted = true;
  std::thread keeper([&] {
    while (claiming) {
      if (!claim()) granted = false;
      std::this_thread::sleep_for(1s);
    }
  });
  // Twelve of the relayer's ticks while the desktop holds the layer.
  std::this_thread::sleep_for(6s);
  const std::string meanwhile = rig.far.desk->output(rig.far.b);
  claiming = false;
  keeper.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(meanwhile.find("print 43"), std::string::npos) << meanwhile;

  ASSERT_TRUE(rig.home.desk->wait_output(rig.home.a, "ASK-2-0", 150s)) << story(rig.home, rig.far, rig.sshd);
  EXPECT_EQ(count(rig.far.desk->output(rig.far.b), "print 43"), 1u) << rig.far.desk->output(rig.far.b);
}

// Another desktop takes the far machine's host over: the service here,
// relaying there on the first desktop's behalf, is switched off there and
// carries nothing more; the agents here are told so in words.
TEST(Relayer, ADesktopThatTakesTheFarHostOverSwitchesTheRelayingThereOff) {
  BothMachines rig;
  ASSERT_NO_FATAL_FAILURE(link_up(rig));

  auto second = rig.far.service->attached("desk2", host_wire::Access::Writable, true);
  ASSERT_TRUE(second);
  ASSERT_TRUE(type(*rig.home.desk, rig.home.a,
                   "korvale ask B 'print 43' >/dev/null 2>&1 & until korvale peers | grep -q 'another desktop took "
                   "korvale-test-remote over'; do sleep 0.2; done; echo NOTE-\"SEEN\"\r"));
  ASSERT_TRUE(rig.home.desk->wait_output(rig.home.a, "NOTE-SEEN", 60s)) << story(rig.home, rig.far, rig.sshd);
  // Four of the relayer's ticks more, with the link tried again meanwhile.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(rig.far.desk->output(rig.far.b).find("print 43"), std::string::npos) << rig.far.desk->output(rig.far.b);
}

// Another desktop takes the far machine's host over while an agent there
// asks one here: its own service tells it that another desktop took its
// machine over, not that this one can't be reached.
TEST(Relayer, AFarAgentIsToldThatAnotherDesktopTookItsMachineOver) {
  SshServer sshd;
  test_support::TempDir temp;
  auto far = start_far(sshd, "echo B-READY; exec /bin/sh -i", kLoopB);
  ASSERT_TRUE(far) << far.error();
  auto home = start_home(sshd, temp.path() / "home", seen_from(true, 1, kLoopB));
  ASSERT_TRUE(home) << home.error();
  auto stored = home->desk->call(far_plan(KORVALED_PROGRAM, 1, kLoopB));
  ASSERT_TRUE(stored && std::holds_alternative<body::RelayPlanStored>(*stored));
  const auto home_state = home->service->state_dir();
  ASSERT_TRUE(
      test_support::wait_until([&] { return logs_of(home_state).find(kConnected) != std::string::npos; }, 120s))
      << logs_of(home_state);

  auto second = far->service->attached("desk2", host_wire::Access::Writable, true);
  ASSERT_TRUE(second);
  ASSERT_TRUE(type(*second, far->b, "korvale ask A 'print 7'\r"));
  const std::string far_told =
      "has not reached the home machine yet: another desktop took this machine over: tasks for the home machine wait "
      "until it lets go";
  ASSERT_TRUE(far->desk->wait_output(far->b, far_told, 60s)) << story(*home, *far, sshd);
  EXPECT_EQ(far->desk->output(far->b).find("can't be reached"), std::string::npos) << far->desk->output(far->b);
}

// How many times `text` holds `part`, counted from `from`.
std::size_t count_from(const std::string& text, std::string_view part, std::size_t from) {
  return from >= text.size() ? 0 : count(text.substr(from), part);
}

// The far machine's sshd restarts again and again, closed at one try and
// taking the login and dropping it soon after at the next: the reason flips
// back and forth, and the agent whose task waits for the machine is told a
// few lines a minute, not one at each flip. The task is asked while sshd is
// down, so that it is told why before any login is taken (on a loaded
// machine one taken early may carry the task across, and a task that
// reached the machine has nothing more to be told of it).
TEST(Relayer, AFlappingFarSshdTellsTheWaitingAskAFewLinesAMinute) {
  BothMachines rig;
  ASSERT_NO_FATAL_FAILURE(link_up(rig));
  const std::size_t before = rig.home.desk->output(rig.home.a).size();
  rig.sshd.pause();
  ask(rig.home, "print 43", "2");
  const auto start = std::chrono::steady_clock::now();
  const auto told = [&] {
    const std::string said = rig.home.desk->output(rig.home.a);
    return count_from(said, "has not reached far yet", before) + count_from(said, "is on its way to far", before);
  };
  // At least once told why, then a minute and a half of flapping.
  ASSERT_TRUE(test_support::wait_until([&] { return told() >= 1; }, 60s)) << story(rig.home, rig.far, rig.sshd);
  std::atomic<bool> flapping = true;
  std::thread flaps([&] {
    while (flapping) {
      rig.sshd.pause();
      for (int i = 0; i < 25 && flapping; ++i) std::this_thread::sleep_for(100ms);
      if (!rig.sshd.resume()) return;
      // Up, and every login taken is dropped soon after.
      for (int i = 0; i < 6 && flapping; ++i) {
        std::this_thread::sleep_for(400ms);
        rig.sshd.end_sessions();
      }
    }
  });
  (void)test_support::wait_until([&] { return std::chrono::steady_clock::now() - start >= 90s; }, 120s);
  flapping = false;
  flaps.join();
  // The reason flipped again and again: the machine out of reach, then the
  // link up (no reason) and lost.
  const std::string logs = logs_of(rig.home.service->state_dir());
  EXPECT_GE(count(logs, kUnreachable), 3u) << logs;
  EXPECT_GE(count(logs, "lost the link"), 2u) << logs;
  RecordProperty("lines_told_in_90_s", static_cast<int>(told()));
  // Each of the two reasons once a minute, and the wait news' own: never
  // one at each flip (about thirty here).
  EXPECT_LE(told(), 6u) << rig.home.desk->output(rig.home.a).substr(before);
  ASSERT_TRUE(rig.sshd.resume()) << rig.sshd.log();
  ASSERT_TRUE(rig.home.desk->wait_output(rig.home.a, "ASK-2-0", 150s)) << story(rig.home, rig.far, rig.sshd);
}

}  // namespace
