// The git stamps of a canvas: which items are held, which get a note, and
// when runs start. Runs go through a runner the test controls, so that a
// run ends exactly when the test says.
#include "app_core/git/git_stamps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <set>

#include "layers/git.h"
#include "platform/sys/thread.h"
#include "test_support/test_support.h"

namespace app_core::git_sync {
namespace {

namespace stamp = bridge_core::relay::stamp;
using bridge_core::relay::Stamp;

// Runs finish when released, with the report set for them. Shared with the
// run threads, which may outlive a test.
struct ControlledRuns : std::enable_shared_from_this<ControlledRuns> {
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  int started = 0;
  std::vector<std::string> thread_names;
  Report report{Synced{{"fix"}, {"main"}}, Head{"main", "1111111"}, Head{"fix", "2222222"}};

  std::vector<std::optional<std::string>> verdicts;  // what each run's check said

  // As the real run does: the check's word before anything would cross.
  std::shared_ptr<const Runner> runner() {
    return std::make_shared<const Runner>([self = shared_from_this()](const std::filesystem::path&, const std::string&,
                                                                      const Remote&, const Verdict& shared) {
      const std::optional<std::string> refused = shared ? shared(RemoteRefs{}) : std::nullopt;
      std::unique_lock lock(self->mutex);
      ++self->started;
      self->verdicts.push_back(refused);
      if (refused) return Report{std::unexpected(*refused), {}, {}};
      self->thread_names.push_back(sys::thread_name());
      self->cv.wait(lock, [&] { return self->released; });
      return self->report;
    });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    cv.notify_all();
  }
  int runs() {
    std::lock_guard lock(mutex);
    return started;
  }
};

struct StampsTest : ::testing::Test {
  std::shared_ptr<ControlledRuns> shared_runs = std::make_shared<ControlledRuns>();
  ControlledRuns& runs = *shared_runs;
  Stamps stamps = Stamps::with_runner("/project", runs.runner());

  StampsTest() { stamps.set_remotes({{"lab", Remote{"lab:/srv", {{"KORVALE_ASKPASS_TOKEN", "tok"}}}}}); }
  ~StampsTest() override { runs.release(); }

  bool finished(const std::string& machine) {
    return test_support::wait_until([&] { return stamps.jobs.at(machine).report().has_value(); });
  }
};

const std::optional<std::string> kHome;
const std::optional<std::string> kLab = "lab";

// The relay is told once the report is in, so that it need not wait for its
// next pass to look again.
TEST_F(StampsTest, AFinishedRunTellsOnceItsReportIsIn) {
  // Shared with the run's thread, which may end after the test.
  struct Told {
    std::mutex mutex;
    std::condition_variable cv;
    int times = 0;
    bool report_seen = false;
  };
  auto told = std::make_shared<Told>();
  std::shared_ptr<Job::Slot> slot;
  stamps.finished = std::make_shared<const std::function<void()>>([told, &slot] {
    std::lock_guard lock(told->mutex);
    told->report_seen = slot && slot->report.has_value();
    ++told->times;
    told->cv.notify_all();
  });
  EXPECT_EQ(stamps.stamp("item", kLab, kHome, 1000), Stamp(stamp::Hold{}));
  slot = stamps.jobs.at("lab").slot;
  ASSERT_TRUE(test_support::wait_until([&] { return runs.runs() == 1; }));
  {
    std::lock_guard lock(told->mutex);
    EXPECT_EQ(told->times, 0) << "told before the run ended";
  }
  runs.release();
  std::unique_lock lock(told->mutex);
  ASSERT_TRUE(told->cv.wait_for(lock, std::chrono::seconds(60), [&] { return told->times == 1; }));
  EXPECT_TRUE(told->report_seen);
}

// A run is bound to the checkouts as they are when it runs, not as they
// were when sync came on: each run starts a check of its own and hands its
// verdict to the run, which moves nothing when the machine no longer
// shares history with home; the item it held then goes on without a note
// that would claim a sync.
TEST_F(StampsTest, EveryRunIsHandedAFreshVerdictOfWhetherTheCheckoutsStillShareHistory) {
  auto asked = std::make_shared<std::atomic<int>>(0);
  auto unrelated = std::make_shared<std::atomic<bool>>(true);
  auto knew = std::make_shared<std::vector<std::set<std::string>>>();
  stamps.still_shared = std::make_shared<const StillShared>(
      [asked, unrelated, knew](const std::string& machine, const std::set<std::string>& known) -> Verdict {
        ++*asked;
        knew->push_back(known);
        const bool refuse = machine == "lab" && unrelated->load();
        return [refuse](const RemoteRefs&) -> std::optional<std::string> {
          if (refuse) return std::string("its project is another repository");
          return std::nullopt;
        };
      });
  EXPECT_TRUE(std::holds_alternative<stamp::Hold>(stamps.stamp("task-1", kLab, kHome, 1000)));
  ASSERT_TRUE(finished("lab"));
  EXPECT_EQ(asked->load(), 1);
  const auto report = stamps.jobs.at("lab").report();
  ASSERT_TRUE(report && !report->result);
  EXPECT_EQ(report->result.error(), "its project is another repository");
  EXPECT_TRUE(std::holds_alternative<stamp::None>(stamps.stamp("task-1", kLab, kHome, 1500)));

  // Sharing again: the next run asks again, and runs on. The run after it
  // is told what the last sync left there, to know the machine by.
  unrelated->store(false);
  runs.report.far_ids = {"1111111aaaa"};
  stamps.start("lab", 2000);
  runs.release();
  ASSERT_TRUE(finished("lab"));
  stamps.start("lab", 3000);
  ASSERT_TRUE(finished("lab"));
  EXPECT_EQ(asked->load(), 3);
  EXPECT_EQ(*knew, (std::vector<std::set<std::string>>{{}, {}, {"1111111aaaa"}}));
  std::lock_guard lock(runs.mutex);
  EXPECT_EQ(runs.verdicts, (std::vector<std::optional<std::string>>{std::string("its project is another repository"),
                                                                     std::nullopt, std::nullopt}));
}

TEST_F(StampsTest, NoMachineNoStamp) {
  EXPECT_EQ(stamps.stamp("item", kHome, kHome, 1000), Stamp(stamp::None{}));
  EXPECT_EQ(stamps.stamp("item", "elsewhere", kHome, 1000), Stamp(stamp::None{}));
  EXPECT_TRUE(stamps.clocks.empty());
  EXPECT_EQ(runs.runs(), 0);
}

TEST_F(StampsTest, FirstStampStartsARunAndHoldsThenTheNoteFollows) {
  EXPECT_EQ(stamps.stamp("item", kLab, kHome, 1000), Stamp(stamp::Hold{}));
  ASSERT_TRUE(test_support::wait_until([&] { return runs.runs() == 1; }));
  EXPECT_EQ(stamps.stamp("item", kLab, kHome, 2000), Stamp(stamp::Hold{}));  // still running: no second run
  runs.release();
  ASSERT_TRUE(finished("lab"));
  EXPECT_EQ(stamps.stamp("item", kLab, kHome, 3000),
            Stamp(stamp::Text{
                "Sender is on lab, branch fix at 2222222; here it is korvale-lab/fix (git log korvale-lab/fix)."}));
  EXPECT_EQ(runs.runs(), 1);
  EXPECT_EQ(runs.thread_names, (std::vector<std::string>{"git-sync-lab"}));

  // From machine to machine: the run is the sender's, the note has no ref.
  EXPECT_EQ(stamps.stamp("item", kLab, "gpu", 3000), Stamp(stamp::Text{"Sender is on lab, branch fix at 2222222."}));
  // From home: the home side's facts and the pushed ref.
  EXPECT_EQ(stamps.stamp("item", kHome, kLab, 3000),
            Stamp(stamp::Text{"Sender is on the home machine, branch main at 1111111; here it is korvale-local/main "
                              "(git log korvale-local/main)."}));
}

TEST_F(StampsTest, AReportOlderThanTheItemNeverStampsIt) {
  EXPECT_EQ(stamps.sync_now("lab", 500), 500u);
  EXPECT_EQ(stamps.sync_now("lab", 900), 500u);  // still running: its start, nothing new
  EXPECT_EQ(stamps.sync_now("gpu", 900), std::nullopt);
  runs.release();
  ASSERT_TRUE(finished("lab"));
  EXPECT_EQ(stamps.stamp("new", kLab, kHome, 1000), Stamp(stamp::Hold{}));
  ASSERT_TRUE(test_support::wait_until([&] { return runs.runs() == 2; }));
  ASSERT_TRUE(finished("lab"));
  EXPECT_TRUE(std::holds_alternative<stamp::Text>(stamps.stamp("new", kLab, kHome, 1500)));
}

// An item sent after the last run is stamped from it at once while the
// sender's checkout is as it was when that run began: home's as its files
// read, the machine's as its host told. A move, a new connection to the
// machine's host or a host that does not tell brings a run of its own.
TEST_F(StampsTest, ARunStampsLaterItemsWhileTheSendersCheckoutHasNotMoved) {
  test_support::TempDir repo;
  const auto git = [&](std::vector<std::string> args) {
    std::vector<std::string> all = {"-c", "user.name=t", "-c", "user.email=t@example.invalid"};
    all.insert(all.end(), args.begin(), args.end());
    ASSERT_TRUE(layers::git::Git(repo.path()).run(all));
  };
  git({"init", "-q"});
  git({"commit", "-q", "--allow-empty", "-m", "first"});
  Stamps here = Stamps::with_runner(repo.path(), runs.runner());
  here.set_remotes({{"lab", Remote{"lab:/srv", {}}}});
  auto told = std::make_shared<std::optional<FarTold>>(FarTold{1, 0});
  here.far_moves = std::make_shared<const FarMoves>([told](const std::string&) { return *told; });
  runs.release();
  const auto ran = [&](int n) { return test_support::wait_until([&] { return runs.runs() == n; }); };
  const auto done = [&] { return test_support::wait_until([&] { return here.jobs.at("lab").report().has_value(); }); };
  const auto stamped = [](const Stamp& s) { return std::holds_alternative<stamp::Text>(s); };

  here.sync_now("lab", 500);
  ASSERT_TRUE(ran(1) && done());
  EXPECT_TRUE(stamped(here.stamp("home-1", kHome, kLab, 1000)));
  EXPECT_TRUE(stamped(here.stamp("lab-1", kLab, kHome, 1000)));
  EXPECT_EQ(runs.runs(), 1) << "neither side moved: no run";

  *told = FarTold{1, 1};  // a commit there, told
  EXPECT_EQ(here.stamp("lab-2", kLab, kHome, 2000), Stamp(stamp::Hold{}));
  ASSERT_TRUE(ran(2) && done());
  EXPECT_TRUE(stamped(here.stamp("lab-2", kLab, kHome, 2100)));
  EXPECT_TRUE(stamped(here.stamp("home-2", kHome, kLab, 2100))) << "the machine's move is not home's";

  *told = FarTold{2, 1};  // the host's next connection: what it told before is not known
  EXPECT_EQ(here.stamp("lab-3", kLab, kHome, 3000), Stamp(stamp::Hold{}));
  ASSERT_TRUE(ran(3) && done());

  git({"commit", "-q", "--allow-empty", "-m", "second"});
  EXPECT_EQ(here.stamp("home-3", kHome, kLab, 4000), Stamp(stamp::Hold{}));
  ASSERT_TRUE(ran(4) && done());
  EXPECT_TRUE(stamped(here.stamp("home-3", kHome, kLab, 4100)));
  EXPECT_TRUE(stamped(here.stamp("lab-4", kLab, kHome, 4100)));

  *told = std::nullopt;  // a host that does not tell
  EXPECT_EQ(here.stamp("lab-5", kLab, kHome, 5000), Stamp(stamp::Hold{}));
  ASSERT_TRUE(ran(5));
}

TEST_F(StampsTest, WaitingEndsAfterThirtySecondsNotCountingAnOpenPrompt) {
  bool prompt = true;
  std::string asked;
  stamps.prompt_open = std::make_shared<const PromptOpen>([&](std::string_view token) {
    asked = token;
    return prompt;
  });
  EXPECT_EQ(stamps.stamp("item", kLab, kHome, 1000), Stamp(stamp::Hold{}));
  EXPECT_EQ(stamps.stamp("item", kLab, kHome, 500000), Stamp(stamp::Hold{}));  // the user takes their time
  EXPECT_EQ(asked, "tok");
  EXPECT_EQ(stamps.clocks.at("item").waited, 0u);
  prompt = false;
  EXPECT_EQ(stamps.stamp("item", kLab, kHome, 529999), Stamp(stamp::Hold{}));
  EXPECT_EQ(stamps.stamp("item", kLab, kHome, 530000), Stamp(stamp::None{}));
  EXPECT_EQ(stamps.clocks.at("item"), (ItemClock{1000, 530000, 30000}));
}

TEST_F(StampsTest, UnsettledMachinesHoldUntilTheLimit) {
  stamps.unsettled = {"gpu"};
  EXPECT_EQ(stamps.stamp("item", "gpu", kHome, 0), Stamp(stamp::Hold{}));
  EXPECT_EQ(stamps.stamp("item", "gpu", kHome, 29999), Stamp(stamp::Hold{}));
  EXPECT_EQ(stamps.stamp("item", "gpu", kHome, 30000), Stamp(stamp::None{}));
  EXPECT_EQ(runs.runs(), 0);
}

TEST_F(StampsTest, MissingHeadFactsGiveNoStampOrANoteWithoutRef) {
  runs.report = Report{std::unexpected(std::string("push to lab: refused")), std::nullopt, std::nullopt};  // no run yet
  stamps.stamp("detached", kHome, kLab, 1000);
  runs.release();
  ASSERT_TRUE(finished("lab"));
  EXPECT_EQ(stamps.stamp("detached", kHome, kLab, 1100), Stamp(stamp::None{}));
  EXPECT_EQ(stamps.stamp("detached", kLab, kHome, 1100), Stamp(stamp::None{}));

  {
    std::lock_guard lock(runs.mutex);
    runs.report.here = Head{"main", "1111111"};
  }
  stamps.start("lab", 2000);
  ASSERT_TRUE(finished("lab"));
  EXPECT_EQ(stamps.stamp("later", kHome, kLab, 2000),
            Stamp(stamp::Text{"Sender is on the home machine, branch main at 1111111."}));
}

TEST_F(StampsTest, KeepForgetsClocksAndRemotesDropJobs) {
  stamps.stamp("a", kLab, kHome, 1000);
  stamps.stamp("b", kLab, kHome, 1000);
  const std::vector<std::string> only_b = {"b"};
  stamps.keep(only_b);
  EXPECT_EQ(stamps.clocks.size(), 1u);
  stamps.keep({});
  EXPECT_TRUE(stamps.clocks.empty());
  stamps.stamp("a", kLab, kHome, 5000);
  EXPECT_EQ(stamps.clocks.at("a").since, 5000u);

  stamps.set_remotes({});
  EXPECT_TRUE(stamps.jobs.empty());
  EXPECT_EQ(stamps.stamp("a", kLab, kHome, 6000), Stamp(stamp::None{}));
}

TEST(SharedStamps, OneLockedStampsBehindTheStamper) {
  auto runs = std::make_shared<ControlledRuns>();
  runs->release();
  SharedStamps shared(Stamps::with_runner("/project", runs->runner()));
  shared.with([](Stamps& s) { s.set_remotes({{"lab", Remote{}}}); });
  bridge_core::relay::Stamper& stamper = shared;
  EXPECT_EQ(stamper.stamp("x", kLab, kHome, 1), Stamp(stamp::Hold{}));
  const SharedStamps copy = shared;
  EXPECT_TRUE(test_support::wait_until(
      [&] { return copy.with([](Stamps& s) { return s.jobs.at("lab").report().has_value(); }); }));
  EXPECT_TRUE(std::holds_alternative<stamp::Text>(stamper.stamp("x", kLab, kHome, 2)));
  stamper.keep({});
  EXPECT_TRUE(copy.with([](Stamps& s) { return s.clocks.empty(); }));

  bridge_core::relay::NoStamp none;
  EXPECT_EQ(none.stamp("x", kLab, kHome, 1), Stamp(stamp::None{}));
}

}  // namespace
}  // namespace app_core::git_sync
