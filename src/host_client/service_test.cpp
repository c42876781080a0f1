// Inspecting and ending the real korvaled of this build through /proc.
#include "host_client/service.h"

#include <signal.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "host_client/launcher.h"
#include "host_client/service_os.h"
#include "host_client/testing/local_service.h"
#include "test_support/test_support.h"

namespace host_client::service {
namespace {

using namespace std::chrono_literals;
namespace hw = host_wire;

// The build passes in the path of the service program, which the fixture below really starts.
const std::filesystem::path kProgram = KORVALED_PROGRAM;

TEST(ServiceLocks, HoldersAreMatchedByDeviceAndInode) {
  const std::string locks =
      "1: FLOCK  ADVISORY  WRITE 100 fe:00:4242 0 EOF\n"
      "1: -> FLOCK  ADVISORY  WRITE 101 fe:00:4242 0 EOF\n"  // waits, holds nothing
      "2: FLOCK  ADVISORY  WRITE 102 08:01:4242 0 EOF\n"     // same inode, another device
      "3: POSIX  ADVISORY  WRITE 103 fe:00:4243 0 EOF\n"     // another file
      "4: FLOCK  ADVISORY  WRITE 100 fe:00:4242 0 EOF\n"     // named once
      "5: FLOCK  ADVISORY  WRITE x fe:00:4242 0 EOF\n"       // no number
      "6: FLOCK  ADVISORY\n"                                 // too short
      "7: OFDLCK ADVISORY  READ  104 fe:00:4242 0 EOF\n";
  // The device is compared as a number, so 0xfe matches the text "fe". Process 104 shows that
  // neither the kind of lock nor its mode matters, and 100 stands first because the text names it
  // first.
  EXPECT_EQ(platform::os::lock_holders_in(locks, 0xfe, 0x00, 4242), (std::vector<std::uint32_t>{100, 104}));
}

TEST(ServiceLocks, StatFieldsAfterTheCommandName) {
  // The command name here is "a) b (c)". Cutting at the first ")" would leave "b" where the state
  // belongs and shift each field after it.
  auto fields = platform::os::parse_stat("123 (a) b (c)) S 45 123 123 0 -1");
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->parent, 45);
  EXPECT_EQ(fields->group, 123);
  // The refused texts lack the parentheses, the group, and a numeric parent, in that order.
  EXPECT_FALSE(platform::os::parse_stat("123 no name"));
  EXPECT_FALSE(platform::os::parse_stat("123 (a) S 45"));
  EXPECT_FALSE(platform::os::parse_stat("123 (a) S x 123"));
}

TEST(ServicePaths, ComparableForms) {
  test_support::TempDir temp;
  std::filesystem::create_directories(temp / "a" / "b");
  // The empty last part gives the path a trailing slash. The folders must exist, since only then
  // are "." and ".." resolved.
  EXPECT_TRUE(same_path(temp / "a" / "b", temp / "a" / "." / "b" / ""));
  EXPECT_TRUE(same_path(temp / "a" / ".." / "a", temp / "a"));
  EXPECT_FALSE(same_path(temp / "a", temp / "a" / "b"));
  // The root keeps its one slash, while a missing folder loses both of its trailing ones.
  EXPECT_EQ(normal("/"), "/");
  EXPECT_EQ(normal("/no/such/folder//"), "/no/such/folder");

  // The path need not exist: local then works on the text as given, and the folder names alone
  // show the AppImage layout.
  const auto install = Install::local("/opt/korvale/appimage/1.2.3/korvale-desktop");
  EXPECT_EQ(install.bin_dirs, std::vector<std::filesystem::path>{"/opt/korvale/appimage/1.2.3"});
  EXPECT_EQ(install.appimage_roots, std::vector<std::filesystem::path>{"/opt/korvale/appimage"});
  EXPECT_TRUE(Install::local("/usr/bin/korvale-desktop").appimage_roots.empty());
}

// Each test gets a data folder of its own, so no service meets another test's lock. `temp` is
// declared before `fixture` because the fixture's folder lies in it: members are built in this
// order and destroyed in reverse, so the folder outlives its user.
struct Service : ::testing::Test {
  test_support::TempDir temp;
  testing::LocalServiceFixture fixture{temp / "data"};
  const Install install = Install::local(kProgram);

  std::optional<launcher::Connected> start() {
    auto connected = launcher::ensure_with(fixture.data_dir(), kProgram, "desk-a", false, launcher::kLimits);
    if (!connected) {
      // A fatal assertion can't be used in a function that returns a value. The failure is
      // recorded here, and the caller stops on the empty result.
      ADD_FAILURE() << connected.error().text();
      return std::nullopt;
    }
    return std::move(*connected);
  }
};

TEST_F(Service, NothingRunsWithoutALockAndNoneIsMade) {
  auto probe = probe_service(fixture.data_dir(), install, std::nullopt);
  ASSERT_TRUE(probe);
  EXPECT_TRUE(std::holds_alternative<NotRunning>(*probe));
  // Asking must leave no trace: a lock file made by the probe would look like that of a service.
  EXPECT_FALSE(std::filesystem::exists(fixture.run_dir() / "korvaled.lock"));
  // The lock is checked before the id, so a made-up id gives NotRunning here and not Changed.
  auto ended = end_service(fixture.data_dir(), 12345, install, std::nullopt);
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, Ended::NotRunning);
}

TEST_F(Service, ProbeNamesOurServiceAndRefusesOthers) {
  auto connected = start();
  ASSERT_TRUE(connected);
  const auto pid = connected->endpoint.pid;
  // No default folder is given, so a service that was started with arguments passes only when its
  // --state-dir names this folder.
  auto probe = probe_service(fixture.data_dir(), install, std::nullopt);
  ASSERT_TRUE(probe) << probe.error().text();
  const auto* running = std::get_if<Running>(&*probe);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->pid, pid);
  // The /proc link shows the resolved path, so the expected one has to be resolved too.
  EXPECT_EQ(running->exe, std::filesystem::canonical(kProgram));
  EXPECT_EQ(running->version, connected->endpoint.version);

  // Another installation's folder.
  auto other_install = probe_service(fixture.data_dir(), Install{{"/usr/lib/korvale"}, {}, false}, std::nullopt);
  // Name and folder passed as before; only the list of program folders differs, so the refusal is
  // about the installation.
  ASSERT_FALSE(other_install);
  EXPECT_EQ(other_install.error().text(), "process " + std::to_string(pid) + " belongs to another Korvale");
  EXPECT_EQ(other_install.error().word(), "other-install");

  // Another data folder whose endpoint names our service while some other
  // process holds that folder's lock.
  const auto elsewhere = temp / "elsewhere";
  test_support::write_file(elsewhere / "run" / "korvaled.json",
                           test_support::read_text(fixture.run_dir() / "korvaled.json"));
  // A separate process has to hold this lock. With a free lock run would answer NotRunning before
  // it read the endpoint file.
  testing::LockHolder holder(elsewhere / "run" / "korvaled.lock");
  // The endpoint leads to a real korvaled, so the name check passes, but that process isn't the
  // holder of this lock.
  auto other_folder = probe_service(elsewhere, install, std::nullopt);
  ASSERT_FALSE(other_folder);
  EXPECT_EQ(other_folder.error().text(),
            "process " + std::to_string(pid) + " isn't the terminal service for this data folder");

  // An endpoint that names the lock's holder, which is no service at all.
  endpoint::EndpointInfo info = connected->endpoint;
  // Now the id does belong to the holder, and the executable's name is what gives it away. That
  // check comes before the one for the folder.
  info.pid = static_cast<std::uint32_t>(holder.pid());
  test_support::write_file(elsewhere / "run" / "korvaled.json", endpoint::encode(info));
  auto not_ours = probe_service(elsewhere, install, std::nullopt);
  ASSERT_FALSE(not_ours);
  EXPECT_EQ(not_ours.error().text(), "process " + std::to_string(holder.pid()) + " isn't Korvale's terminal service");
  EXPECT_EQ(not_ours.error().word(), "not-korvaled");

  // Without an endpoint file, the lock's only holder is the process.
  std::filesystem::remove(fixture.run_dir() / "korvaled.json");
  // The service still runs and holds its lock, so /proc/locks leads to the same process.
  auto by_lock = probe_service(fixture.data_dir(), install, std::nullopt);
  ASSERT_TRUE(by_lock) << by_lock.error().text();
  ASSERT_TRUE(std::holds_alternative<Running>(*by_lock));
  EXPECT_EQ(std::get<Running>(*by_lock).pid, pid);
  // The version is known from the endpoint file alone, so it is missing here.
  EXPECT_FALSE(std::get<Running>(*by_lock).version);
}

TEST_F(Service, EndsExactlyTheServiceItWasShownWithItsTerminals) {
  auto connected = start();
  ASSERT_TRUE(connected);
  const auto pid = connected->endpoint.pid;
  // A login shell gives the service a child that leads its own process group, which a signal to
  // the service's group would not reach.
  hw::terminal::op::Create create;
  create.peer_id = "w:c:1";
  create.program = hw::terminal::program::LoginShell{};
  create.columns = 80;
  create.rows = 24;
  auto created = connected->client->terminal(create);
  ASSERT_TRUE(created && std::holds_alternative<hw::terminal::result::Created>(*created));
  std::vector<platform::os::Live> leaders;
  // The shell may not lead its group at once, so the list is polled. What stays in `leaders` are
  // held processes, which can still be asked after the service, their parent, is gone.
  ASSERT_TRUE(test_support::wait_until([&] {
    leaders = platform::os::terminal_leaders(pid);
    return leaders.size() == 1;
  }));

  // Any id but the found one will do. The refusal names the id that serves the folder now.
  auto changed = end_service(fixture.data_dir(), pid + 1, install, std::nullopt);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().text(), "the terminal service changed meanwhile (now process " + std::to_string(pid) + ")");
  EXPECT_TRUE(leaders[0].alive()) << "nothing was signalled";

  auto ended = end_service(fixture.data_dir(), pid, install, std::nullopt);
  ASSERT_TRUE(ended) << ended.error().text();
  EXPECT_EQ(*ended, Ended::Ended);
  // end_service reports Ended only after the lock was free, so no waiting is needed here.
  EXPECT_FALSE(launcher::daemon_runs(fixture.run_dir()));
  // The shell gets its signals apart from the service and may exit a little later, so this is
  // polled.
  EXPECT_TRUE(test_support::wait_until([&] { return !leaders[0].alive(); })) << "the terminal went with it";
}

TEST(ServiceErrors, TextsAndWords) {
  // Without an id the text falls back to "another process"; the number form is checked with the
  // real service above.
  EXPECT_EQ(EndError::changed(std::nullopt).text(), "the terminal service changed meanwhile (now another process)");
  EXPECT_EQ(EndError::not_found().text(), "the terminal service's process can't be found");
  EXPECT_EQ(EndError::not_found().word(), "unknown");
  EXPECT_EQ(EndError::still_running(9).text(), "process 9 is still running");
  EXPECT_EQ(EndError::unchecked("process 9 can't be found").text(),
            "the terminal service's process couldn't be checked: process 9 can't be found");
  // The word stays the same whatever the reason; the reason shows up in the text only.
  EXPECT_EQ(EndError::unchecked("x").word(), "facts");
  // Id 0 is refused by the range check before the kernel is asked, with the same code and wording
  // as a process that is gone.
  auto gone = platform::os::Live::open(0);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code(), ESRCH);
  EXPECT_EQ(gone.error().message(), "process 0 can't be found");
}

}  // namespace
}  // namespace host_client::service
