// The real korvaled under load and bad input at once: tens of terminals
// producing output to tens of attached desktops (one writer, the rest
// read-only) while other clients break the rules in every way a socket
// allows. Every well-behaved viewer must get every byte of every terminal
// exactly once and in order; afterwards the service answers a new client,
// holds the descriptors it held before, and gives its memory back.
//
// scripts/test runs a short storm. For a long one, by hand:
//   korvaled_stress_test 600            (or KORVALE_STRESS_SECONDS=600)
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host_wire/codec.h"
#include "korvaled/testing/test_client.h"
#include "platform/sys/unix_socket.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace terminal = host_wire::terminal;
using Clock = std::chrono::steady_clock;
using test_support::open_descriptors;
using test_support::sanitized;
using test_support::status_kib;

// How long the storm lasts, in seconds; 0 for the short run of the suite.
int g_seconds = 0;

// The korvaled of this build, unless KORVALED_BIN names another one.
const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

// ---- what the service holds

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// ---- the terminals' output

struct Plan {
  int terminals = 0;
  int viewers = 0;  // read-only, besides the writer
  int rounds = 0;
  int lines = 0;
  std::string pause;  // between rounds, as sleep(1) takes it; empty for none
};

Plan plan_for(int seconds) {
  if (seconds <= 0) return Plan{24, 30, 4, 400, ""};
  // About four rounds a second for the given time.
  return Plan{40, 40, seconds * 4, 1000, "0.25"};
}

// Each terminal waits for one line, then prints its rounds of numbered
// lines; the line it read is echoed first.
terminal::TerminalOperation output_program(int index, const Plan& plan) {
  terminal::op::Create create;
  create.peer_id = "w1:c1:" + std::to_string(index);
  std::string script = "read go; i=0; while [ $i -lt " + std::to_string(plan.rounds) + " ]; do seq -f \"$0 $i %g\" 1 " +
                       std::to_string(plan.lines) + "; i=$((i+1));";
  if (!plan.pause.empty()) script += " sleep " + plan.pause + ";";
  script += " done";
  create.program = terminal::program::Command{"/bin/sh", {"-c", script, "t" + std::to_string(index)}};
  create.columns = 120;
  create.rows = 40;
  return create;
}

std::string expected_output(int index, const Plan& plan) {
  std::string out = "go\r\n";
  const std::string name = "t" + std::to_string(index);
  for (int round = 0; round < plan.rounds; ++round) {
    const std::string prefix = name + " " + std::to_string(round) + " ";
    for (int line = 1; line <= plan.lines; ++line) out += prefix + std::to_string(line) + "\r\n";
  }
  return out;
}

// ---- well-behaved viewers

struct Problems {
  std::mutex mutex;
  std::vector<std::string> list;
  void add(std::string text) {
    std::lock_guard lock(mutex);
    if (list.size() < 50) list.push_back(std::move(text));
  }
};

std::string describe(const terminal::TerminalStatus& status) {
  if (const auto* done = std::get_if<terminal::status::Completed>(&status)) {
    return "completed with " + std::to_string(done->exit_code);
  }
  if (const auto* failed = std::get_if<terminal::status::Failed>(&status)) {
    return failed->exit_code ? "failed with " + std::to_string(*failed->exit_code) : "failed with no code";
  }
  return "running";
}

// Checks one viewer's records of every terminal against what each printed.
class Viewer {
 public:
  Viewer(std::string name, const std::map<std::uint64_t, std::string>& expected)
      : name_(std::move(name)), expected_(expected) {}

  // False (with a problem noted) at the first record that is not the next one.
  bool see(std::uint64_t id, const terminal::TerminalRecord& record, Problems& problems) {
    auto found = expected_.find(id);
    if (found == expected_.end()) return true;  // another test's terminal: none here
    Progress& p = progress_[id];
    auto fail = [&](const std::string& what) {
      problems.add(name_ + ", terminal " + std::to_string(id) + ", record " + std::to_string(record.sequence) + ": " +
                   what);
      failed_ = true;
      return false;
    };
    if (p.exited) return fail("a record after the exit");
    if (p.sequence != 0 && record.sequence != p.sequence + 1) {
      return fail("follows record " + std::to_string(p.sequence));
    }
    p.sequence = record.sequence;
    const std::string& want = found->second;
    if (const auto* output = std::get_if<terminal::event::Output>(&record.event)) {
      const std::string_view got = output->bytes.view();
      if (want.compare(p.offset, got.size(), got) != 0) {
        return fail("output at byte " + std::to_string(p.offset) + " differs");
      }
      p.offset += got.size();
    } else if (std::holds_alternative<terminal::event::Gap>(record.event)) {
      return fail("a gap");
    } else if (const auto* exited = std::get_if<terminal::event::Exited>(&record.event)) {
      p.exited = true;
      if (p.offset != want.size()) {
        return fail("exit (" + describe(exited->status) + ") after " + std::to_string(p.offset) + " of " +
                    std::to_string(want.size()) + " bytes");
      }
      ++exited_;
    }
    return true;
  }

  bool done() const { return failed_ || exited_ == expected_.size(); }
  bool failed() const { return failed_; }

 private:
  struct Progress {
    std::uint64_t sequence = 0;
    size_t offset = 0;
    bool exited = false;
  };
  std::string name_;
  const std::map<std::uint64_t, std::string>& expected_;
  std::map<std::uint64_t, Progress> progress_;
  size_t exited_ = 0;
  bool failed_ = false;
};

// Follows every terminal on `client` until each has exited; false with the
// problem noted otherwise.
bool follow(WireClient& client, Viewer& viewer, Problems& problems, const std::string& name,
            std::chrono::milliseconds limit) {
  const bool seen = client.watch_all_records(
      [&](std::uint64_t id, const terminal::TerminalRecord& record) {
        return !viewer.see(id, record, problems) || viewer.done();
      },
      limit);
  if (!seen) problems.add(name + ": not every terminal was seen to its exit");
  return seen && !viewer.failed();
}

// ---- clients that break the rules

sys::Fd raw_connection(const std::filesystem::path& socket) {
  auto fd = sys::unix_connect(socket.string(), 10s);
  return fd ? std::move(*fd) : sys::Fd();
}

bool send_bytes(int fd, std::string_view bytes) { return hw::codec::write_all(fd, bytes).has_value(); }

// True once the service has ended the connection; what it sent before is
// counted in `answered`.
bool ended_by_service(int fd, std::chrono::milliseconds limit, size_t* answered = nullptr) {
  const auto deadline = Clock::now() + limit;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return true;
    if (n > 0 && answered != nullptr) *answered += static_cast<size_t>(n);
  }
}

std::string frame_bytes(std::string_view json) {
  const auto length = static_cast<std::uint32_t>(json.size());
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
  out.append(json);
  return out;
}

std::string ping_frame(std::uint64_t id) {
  hw::HostFrame frame;
  frame.request_id = id;
  frame.body = body::Ping{};
  auto encoded = hw::codec::encode_frame(frame);
  return encoded ? *encoded : std::string();
}

enum class Misdeed {
  CloseMidFrame,
  HugeLengthThenStop,
  RandomBytes,
  WrongShape,
  PingWithoutReading,
  WrongToken,
  Silent,
};
constexpr Misdeed kMisdeeds[] = {Misdeed::CloseMidFrame,      Misdeed::HugeLengthThenStop, Misdeed::RandomBytes,
                                 Misdeed::WrongShape,         Misdeed::PingWithoutReading, Misdeed::WrongToken,
                                 Misdeed::Silent};

const char* name_of(Misdeed m) {
  switch (m) {
    case Misdeed::CloseMidFrame:
      return "close mid-frame";
    case Misdeed::HugeLengthThenStop:
      return "huge length prefix, then nothing";
    case Misdeed::RandomBytes:
      return "random bytes";
    case Misdeed::WrongShape:
      return "well-formed JSON of the wrong shape";
    case Misdeed::PingWithoutReading:
      return "pings without reading the answers";
    case Misdeed::WrongToken:
      return "attach with a wrong token";
    case Misdeed::Silent:
      return "connect and say nothing";
  }
  return "?";
}

// Clients that stay connected while the storm goes on: the latest few,
// an older one is closed when a new one comes.
struct Lingering {
  static constexpr size_t kAtOnce = 12;
  std::mutex mutex;
  std::deque<sys::Fd> fds;
  void keep(sys::Fd fd) {
    std::lock_guard lock(mutex);
    fds.push_back(std::move(fd));
    if (fds.size() > kAtOnce) fds.pop_front();
  }
  void drop_all() {
    std::lock_guard lock(mutex);
    fds.clear();
  }
};

// One misdeed, start to end; a problem when the service does not answer it
// as it should.
void misbehave(Misdeed m, const ServiceProcess& service, std::mt19937& random, Lingering& lingering,
               Problems& problems) {
  auto problem = [&](const std::string& what) { problems.add(std::string(name_of(m)) + ": " + what); };
  if (m == Misdeed::WrongToken) {
    auto client = service.connect();
    if (!client || !(*client)->handshake()) return problem("no handshake");
    auto admission = (*client)->attach("intruder", std::string(64, '0'));
    if (!admission || !std::holds_alternative<hw::admission::Refused>(*admission)) return problem("not refused");
    if (!(*client)->wait_closed(30s)) problem("left open after the refusal");
    return;
  }
  sys::Fd fd = raw_connection(service.socket());
  if (!fd.valid()) return problem("could not connect");
  switch (m) {
    case Misdeed::CloseMidFrame: {
      const std::string frame = ping_frame(1);
      const size_t cut = 1 + random() % (frame.size() - 1);
      (void)send_bytes(fd.get(), std::string_view(frame).substr(0, cut));
      return;  // closed here, mid-frame
    }
    case Misdeed::HugeLengthThenStop:
      (void)send_bytes(fd.get(), std::string("\xff\xff\xff\x7f", 4));
      if (!ended_by_service(fd.get(), 30s)) problem("left open");
      return;
    case Misdeed::RandomBytes: {
      std::string bytes(1 + random() % 8192, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      (void)send_bytes(fd.get(), bytes);
      ::shutdown(fd.get(), SHUT_WR);
      if (!ended_by_service(fd.get(), 30s)) problem("left open");
      return;
    }
    case Misdeed::WrongShape: {
      static const std::string kShapes[] = {
          R"([1,2,3])",
          R"({"body":"ping"})",
          R"({"kind":"ping"})",
          R"({"body":{"kind":"ping"},"request_id":"one"})",
          R"({"body":{"kind":"terminal_operation","payload":{"Create":{"program":7}}},"request_id":1})",
          R"({"body":{"kind":"no_such_kind"},"request_id":1})",
          R"("just a string")",
      };
      (void)send_bytes(fd.get(), frame_bytes(kShapes[random() % std::size(kShapes)]));
      size_t answered = 0;
      if (!ended_by_service(fd.get(), 30s, &answered)) problem("left open");
      if (answered != 0) problem("answered");
      return;
    }
    case Misdeed::PingWithoutReading: {
      // Pings until the service stops taking them, never reading a pong.
      const int flags = ::fcntl(fd.get(), F_GETFL);
      ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
      std::string burst;
      for (int i = 0; i < 256; ++i) burst += ping_frame(static_cast<std::uint64_t>(i) + 1);
      size_t sent = 0;
      auto stalled_since = Clock::now();
      while (Clock::now() - stalled_since < 500ms && sent < (64u << 20)) {
        // A short send leaves a frame cut: the next one goes on from there.
        const size_t at = sent % burst.size();
        const ssize_t n = ::send(fd.get(), burst.data() + at, burst.size() - at, MSG_NOSIGNAL);
        if (n > 0) {
          sent += static_cast<size_t>(n);
          stalled_since = Clock::now();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          problem("the service ended the connection");
          return;
        } else {
          std::this_thread::sleep_for(5ms);
        }
      }
      lingering.keep(std::move(fd));
      return;
    }
    case Misdeed::Silent:
      lingering.keep(std::move(fd));
      return;
    case Misdeed::WrongToken:
      return;
  }
}

// ---- the storm

TEST(KorvaledStress, EveryViewerGetsEveryByteWhileBadClientsStorm) {
  ASSERT_TRUE(kProgramChosen);
  const Plan plan = plan_for(g_seconds);
  test_support::TempDir temp;
  auto started = ServiceProcess::start(temp.path(), korvaled::testing::measured_memory());
  ASSERT_TRUE(started) << started.error();
  auto& service = **started;
  const pid_t pid = service.pid();

  // A first round trip opens whatever the service opens lazily; what it
  // holds then is what it must come back to.
  {
    auto warm = service.attached("warm-up");
    ASSERT_TRUE(warm);
    auto created = warm->terminal(output_program(0, Plan{1, 0, 1, 1, ""}));
    ASSERT_TRUE(created && std::holds_alternative<terminal::result::Created>(*created));
    const auto id = std::get<terminal::result::Created>(*created).terminal_id;
    ASSERT_TRUE(warm->terminal(terminal::op::Attach{id, std::nullopt}));
    ASSERT_TRUE(warm->terminal(terminal::op::Input{id, hw::Bytes(std::string_view("go\n")), 0, false}));
    ASSERT_TRUE(warm->wait_output(id, "t0 0 1\r\n", 30s));
    ASSERT_TRUE(warm->terminal(terminal::op::Close{id}));
  }
  // The warm-up terminal's descriptors close behind its answer: the count
  // is taken once it has held still for a moment.
  size_t descriptors_before = 0;
  ASSERT_TRUE(eventually(
      [&] {
        const size_t first = open_descriptors(pid);
        std::this_thread::sleep_for(300ms);
        descriptors_before = open_descriptors(pid);
        return first > 0 && first == descriptors_before;
      },
      30s));
  const size_t resident_before = status_kib(pid, "VmRSS");

  auto writer = service.attached("desk-writer", hw::Access::Writable);
  ASSERT_TRUE(writer);
  std::map<std::uint64_t, std::string> expected;
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < plan.terminals; ++i) {
    auto created = writer->terminal(output_program(i, plan));
    ASSERT_TRUE(created && std::holds_alternative<terminal::result::Created>(*created)) << "terminal " << i;
    const auto id = std::get<terminal::result::Created>(*created).terminal_id;
    ids.push_back(id);
    expected[id] = expected_output(i, plan);
  }

  // Every viewer attached to every terminal before any prints.
  std::vector<std::unique_ptr<WireClient>> viewers;
  for (int v = 0; v < plan.viewers; ++v) {
    auto viewer = service.attached("desk-viewer-" + std::to_string(v), hw::Access::ReadOnly);
    ASSERT_TRUE(viewer) << "viewer " << v;
    viewers.push_back(std::move(viewer));
  }
  viewers.push_back(std::move(writer));
  for (auto& viewer : viewers) {
    for (auto id : ids) {
      auto attached = viewer->terminal(terminal::op::Attach{id, std::nullopt}, 30s);
      ASSERT_TRUE(attached && std::holds_alternative<terminal::result::Attached>(*attached));
    }
  }

  Problems problems;
  Lingering lingering;
  std::atomic<bool> storming{true};
  std::vector<std::atomic<int>> rounds(std::size(kMisdeeds));
  std::vector<std::thread> storm;
  for (int t = 0; t < 7; ++t) {
    storm.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
      // Each kind at least once, then at random until the output is over.
      for (size_t k = 0; storming.load() || k < std::size(kMisdeeds); ++k) {
        const size_t kind = k < std::size(kMisdeeds) ? (k + static_cast<size_t>(t)) % std::size(kMisdeeds)
                                                     : random() % std::size(kMisdeeds);
        misbehave(kMisdeeds[kind], service, random, lingering, problems);
        ++rounds[kind];
        std::this_thread::sleep_for(10ms);
      }
    });
  }

  // Go: every terminal prints, every viewer follows them all (the writer's
  // client, one thread at a time, once its inputs are answered).
  WireClient& desk = *viewers.back();
  for (auto id : ids) {
    auto written = desk.terminal(terminal::op::Input{id, hw::Bytes(std::string_view("go\n")), 0, false}, 30s);
    EXPECT_TRUE(written && std::holds_alternative<terminal::result::Written>(*written)) << "terminal " << id;
  }
  const auto follow_limit = std::chrono::milliseconds(300'000 + g_seconds * 3'000);
  std::vector<std::thread> following;
  std::atomic<int> complete{0};
  for (size_t v = 0; v < viewers.size(); ++v) {
    following.emplace_back([&, v] {
      Viewer viewer("viewer " + std::to_string(v), expected);
      if (follow(*viewers[v], viewer, problems, "viewer " + std::to_string(v), follow_limit)) ++complete;
    });
  }
  for (auto& t : following) t.join();
  storming = false;
  for (auto& t : storm) t.join();

  EXPECT_EQ(complete.load(), static_cast<int>(viewers.size()));
  for (const auto& p : problems.list) ADD_FAILURE() << p;
  for (size_t k = 0; k < std::size(kMisdeeds); ++k) {
    EXPECT_GT(rounds[k].load(), 0) << name_of(kMisdeeds[k]);
  }
  const size_t resident_peak = status_kib(pid, "VmHWM");

  // Everything goes: terminals, viewers, lingering clients.
  for (auto id : ids) EXPECT_TRUE(desk.terminal(terminal::op::Close{id}, 30s)) << "terminal " << id;
  viewers.clear();
  lingering.drop_all();

  // The service answers a newcomer, and holds what it held before.
  {
    auto newcomer = service.attached("desk-after");
    ASSERT_TRUE(newcomer);
    auto pong = newcomer->call(body::Ping{}, 30s);
    ASSERT_TRUE(pong && std::holds_alternative<body::Pong>(*pong));
    auto listed = newcomer->terminal(terminal::op::List{}, 30s);
    ASSERT_TRUE(listed && std::holds_alternative<terminal::result::Terminals>(*listed));
    EXPECT_TRUE(std::get<terminal::result::Terminals>(*listed).terminals.empty());
  }
  EXPECT_TRUE(eventually([&] { return open_descriptors(pid) <= descriptors_before; }, 60s))
      << open_descriptors(pid) << " descriptors open, " << descriptors_before << " before";

  // Memory stays bounded through the storm (a desktop that leaves its
  // answers unread costs a bounded queue, not one answer per request), and
  // comes back near where it was once every client has gone. The bounds are
  // generous: they catch what grows or is kept, not a few pages. The
  // sanitizer's allocator keeps what is freed, so the second holds only for
  // a plain build of the service (KORVALED_BIN names one).
  EXPECT_LE(resident_peak, resident_before + (512u << 10)) << "KiB at the peak";
  if (!sanitized(pid)) {
    const bool settled = eventually([&] { return status_kib(pid, "VmRSS") <= resident_before + (32u << 10); }, 60s);
    EXPECT_TRUE(settled) << status_kib(pid, "VmRSS") << " KiB resident after the storm, " << resident_before
                         << " KiB before, peak " << resident_peak << " KiB";
  }
  std::fprintf(stderr, "korvaled resident: %zu KiB before, peak %zu KiB, %zu KiB after; %zu descriptors\n",
               resident_before, resident_peak, status_kib(pid, "VmRSS"), open_descriptors(pid));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const char* env = std::getenv("KORVALE_STRESS_SECONDS")) g_seconds = std::atoi(env);
  if (argc > 1) g_seconds = std::atoi(argv[1]);
  return RUN_ALL_TESTS();
}
