/*
 * Runs the user's shell so that it starts this program again; that copy writes the environment it
 * inherited to a JSON file, which the parent reads, filters and sorts. start() ties this together:
 * a cached environment goes to the registry first, then a capture function, then a thread that
 * runs it once. capture() takes attempts one at a time and decides on a retry, while
 * capture_with() does a single spawn, wait and read. print_env() is the child's side, and the dump
 * and the cache share the JSON form of encode() and decode().
 */
#include "korvaled/startup/login_env.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "diag/logging.h"
#include "platform/errors/try.h"
#include "platform/json/json.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/process.h"
#include "platform/text/quoted.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"

extern char** environ;

namespace korvaled::startup::login_env {

namespace {

constexpr std::string_view kTarget = "korvaled::startup::login_env";
// The shell passes the words after the script as positional parameters: $1 is the home, $2 the
// program, $3 the dump file. Since no path is pasted into the script text, spaces and quotes in
// one need no escaping. A failed cd leaves no dump, which capture_with() reports as Failed.
constexpr std::string_view kScript = R"(cd -- "$1" || exit 1; "$2" --printenv "$3")";

std::expected<void, sys::Error> write_private_json(const std::filesystem::path& path, const EnvPairs& env) {
  // It may hold tokens: owner-only from its first byte.
  if (auto written = sys::write_private(path, encode(env)); !written) return written;
  if (::chmod(path.c_str(), 0600) != 0) return std::unexpected(sys::Error::last());
  return {};
}

// Waits until the shell has ended, the time is up or the service ends;
// true for the last. Without a pidfd only the time limit is waited for.
bool ended_by_stop(const sys::Child& child, std::chrono::milliseconds limit, int stop_fd) {
  if (child.pidfd() < 0 || stop_fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Rounded up, because 0.4 ms left would otherwise become 0 and end the wait early. It is
    // worked out afresh on each turn, so a signal that interrupts poll doesn't push the deadline
    // back.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready[2] = {{child.pidfd(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int got = ::poll(ready, 2, static_cast<int>(left.count()));
    if (got < 0 && errno == EINTR) continue;
    // The shell's end is looked at before the stop descriptor: when both are ready, the finished
    // capture is still read. A timeout or a poll error gives false too, and the caller's
    // wait_for() then settles what became of the shell.
    if (got <= 0 || (ready[0].revents & POLLIN) != 0) return false;
    return ready[1].revents != 0;
  }
}

}  // namespace

// The prefixes include the underscore: SSH_AUTH_SOCK is dropped, while variables named just SSH or
// KORVALE stay.
bool excluded(std::string_view name) {
  static constexpr std::string_view kNames[] = {"_",         "PWD", "OLDPWD", "SHLVL",         "TERM",
                                                "COLORTERM", "PS1", "PS2",    "PROMPT_COMMAND"};
  if (std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames)) return true;
  return name.starts_with("SSH_") || name.starts_with("KORVALE_");
}

// Assigning through the map overwrites, so A=1 followed by A=2 leaves the single pair A=2.
EnvPairs sorted(EnvPairs pairs) {
  std::map<std::string, std::string> by_name;
  for (auto& [name, value] : pairs) by_name[std::move(name)] = std::move(value);
  return EnvPairs(by_name.begin(), by_name.end());
}

// Environment bytes need not be UTF-8 but JSON text must be, hence the lossy conversion. Two names
// that become equal through it end up as one entry with the later value.
std::string encode(const EnvPairs& env) {
  std::map<std::string, std::string> by_name;
  for (const auto& [name, value] : env) by_name[text::lossy_utf8(name)] = text::lossy_utf8(value);
  return json::write(by_name);
}

std::expected<EnvPairs, json::Error> decode(std::string_view text) {
  auto map = json::read<std::map<std::string, std::string>>(text);
  if (!map) return std::unexpected(std::move(map.error()));
  return EnvPairs(map->begin(), map->end());
}

std::expected<EnvPairs, CaptureError> capture_with(const std::string& shell, const std::vector<std::string>& flags,
                                                   const std::filesystem::path& home,
                                                   const std::filesystem::path& executable,
                                                   const std::filesystem::path& run_dir,
                                                   std::chrono::milliseconds limit, int stop_fd) {
  const auto failed = [](std::string text) {
    return std::unexpected(CaptureError{CaptureError::Kind::Failed, std::move(text)});
  };
  const auto ending = std::unexpected(CaptureError{CaptureError::Kind::Ending, std::string(kEnding)});
  if (sys::stop_within(stop_fd, std::chrono::milliseconds(0))) return ending;
  if (shell.empty() || shell.front() != '/') {
    return failed("the login shell is not an absolute path: " + text::debug_quoted(shell));
  }
  // The process id keeps two running services apart in one run folder. A file left under the same
  // name is removed first, or a shell that writes nothing would seem to have delivered that old
  // environment.
  const std::filesystem::path dump = run_dir / ("login-env-" + std::to_string(::getpid()) + ".json");
  ::unlink(dump.c_str());

  sys::Command command;
  std::vector<std::string> args;
  std::error_code ignored;
  // setsid puts the interactive shell in a session of its own, away from any controlling terminal
  // of the service. The shell then becomes setsid's first argument; without setsid it is the
  // program itself.
  if (std::filesystem::is_regular_file("/usr/bin/setsid", ignored)) {
    command.program = "/usr/bin/setsid";
    args.push_back(shell);
  } else if (std::filesystem::is_regular_file("/bin/setsid", ignored)) {
    command.program = "/bin/setsid";
    args.push_back(shell);
  } else {
    command.program = shell;
  }
  args.insert(args.end(), flags.begin(), flags.end());
  // For a login attempt the whole line reads: setsid SHELL -l -i -c SCRIPT sh HOME EXECUTABLE
  // DUMP. The "sh" only fills $0; leaving it out would shift the home out of $1.
  for (std::string a : {std::string("-c"), std::string(kScript), std::string("sh"), home.string(), executable.string(),
                        dump.string()}) {
    args.push_back(std::move(a));
  }
  command.args = std::move(args);
  // Start-up files may print anything. The environment travels through the dump file, so this
  // output can be thrown away without spoiling it.
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = sys::OutputMode::Null;

  auto child = sys::Child::spawn(command);
  if (!child) return failed(shell + ": " + child.error().text());
  if (ended_by_stop(*child, limit, stop_fd)) {
    (void)child->kill();
    (void)child->wait();
    return ending;
  }
  auto waited = child->wait_for(limit);
  if (!waited) return failed(waited.error().text());
  if (!*waited) {
    (void)child->kill();
    (void)child->wait();
    // Whole seconds, cut off: a limit of 300 ms is reported as 0 s.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return std::unexpected(CaptureError{CaptureError::Kind::TimedOut,
                                        shell + " took longer than " + std::to_string(secs) + " s to start"});
  }
  // The shell's exit status is not consulted; what counts is whether the dump was written.
  auto content = store::read_file(dump);
  if (!content || !*content) return failed(shell + " printed no environment");
  ::unlink(dump.c_str());
  // The dump is already unlinked here, so an unreadable one isn't left in the run folder either.
  auto env = decode(**content);
  if (!env) return failed("unreadable environment: " + env.error().text());
  std::erase_if(*env, [](const auto& pair) { return excluded(pair.first); });
  return sorted(std::move(*env));
}

std::expected<EnvPairs, CaptureError> capture(const Context& c, std::chrono::milliseconds limit) {
  // The start-up capture and a refresh asked for by a request may overlap;
  // one shell at a time, so that they never share the dump file.
  static std::mutex one_at_a_time;
  std::lock_guard hold(one_at_a_time);
  // A shell may refuse -l or stumble over its login files, so a plain failure earns a second
  // attempt without it. After a timeout or the service's end another shell would just prolong the
  // wait, so those results are returned as they are.
  auto first = capture_with(c.shell, {"-l", "-i"}, c.home, c.executable, c.run_dir, limit, c.stop_fd);
  if (first || first.error().kind != CaptureError::Kind::Failed) return first;
  return capture_with(c.shell, {"-i"}, c.home, c.executable, c.run_dir, limit, c.stop_fd);
}

// A missing cache and an unreadable one look the same to the caller: start() then treats this as a
// first start.
std::optional<EnvPairs> load(const std::filesystem::path& state_dir) {
  auto content = store::read_file(state_dir / kCacheFile);
  if (!content || !*content) return std::nullopt;
  auto env = decode(**content);
  if (!env) return std::nullopt;
  return std::move(*env);
}

std::expected<void, sys::Error> save(const std::filesystem::path& state_dir, const EnvPairs& env) {
  return write_private_json(state_dir / kCacheFile, env);
}

std::expected<void, Failure> print_env(const std::string& file) {
  EnvPairs env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Split at the first '=', so OPTS=a=b gives the name OPTS and the value a=b. An entry without
    // '=' has no value to record and is passed over.
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  if (auto written = write_private_json(file, sorted(std::move(env))); !written) {
    return std::unexpected(Failure(written.error().text()));
  }
  return {};
}

std::expected<void, Failure> start(const std::shared_ptr<terminals::Registry>& registry, const Config& config,
                                   const std::filesystem::path& state_dir, const std::filesystem::path& run_dir,
                                   sys::ThreadSet& threads) {
  if (config.login_env_off) return {};
  const auto cached = load(state_dir);
  if (cached) registry->login_env().set(*cached);

  // The link gives the path of the running program, which the shell is to start again. If it can't
  // be read, start() still succeeds: terminals keep the cached environment, if there was one, and
  // no capture function is set.
  std::error_code ec;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    diag::warn(kTarget, "no login environment", {{"error", ec.message()}});
    return {};
  }
  auto context = std::make_shared<Context>();
  context->shell = config.shell;
  context->home = config.home.value_or(state_dir);
  context->executable = executable;
  context->run_dir = run_dir;
  context->state_dir = state_dir;
  context->stop_fd = threads.stop_fd();

  // The registry holds this function: a weak reference, or neither would end.
  std::weak_ptr<terminals::Registry> weak = registry;
  auto capture_fn = [context, weak]() -> std::optional<EnvPairs> {
    auto env = capture(*context, kCaptureLimit);
    if (!env) {
      diag::warn(kTarget, "no login environment; using the daemon's", {{"error", env.error().text}});
      return std::nullopt;
    }
    diag::info(kTarget, "login environment captured", {{"count", env->size()}});
    // Terminals get it before the cache file says it was taken: whoever sees
    // the new file also sees it in every terminal started afterwards.
    if (auto held = weak.lock()) held->login_env().set(*env);
    // A failed save costs only the next start's cache; this capture still counts and is returned.
    if (auto saved = save(context->state_dir, *env); !saved) {
      diag::warn(kTarget, "login environment not cached", {{"error", saved.error().text()}});
    }
    return std::move(*env);
  };
  registry->login_env().set_capture(capture_fn);
  // With nothing cached (a first start, a new machine) the first terminals
  // wait for this capture rather than start without the login PATH.
  if (!cached) registry->login_env().expect_first();
  // first_done() follows even a failed capture, since terminals held back by expect_first() must
  // not wait on for an environment that isn't coming.
  auto first = [capture_fn, weak] {
    (void)capture_fn();
    if (auto held = weak.lock()) held->login_env().first_done();
  };
  // Without the thread nobody else would call first_done(), so it is called here before the
  // failure is returned.
  if (auto spawned = threads.spawn("korvaled-login-env", std::move(first)); !spawned) {
    registry->login_env().first_done();
    return std::unexpected(Failure(spawned.error().text()));
  }
  return {};
}

}  // namespace korvaled::startup::login_env
