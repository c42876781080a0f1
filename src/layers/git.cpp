/*
 * Starts one child process per call and turns its end into decoded text, raw bytes or an error.
 * The calls that run something meet in exec, which builds the command from the runner's fields,
 * waits for the child and separates runs that could not finish from those that ended by
 * themselves. A non-zero exit passes through exec as a normal result; run, ok and output_bytes
 * judge it afterwards, while output and output_capped hand it on. Nothing is kept between runs.
 */
#include "layers/git.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "platform/errors/try.h"
#include "platform/sys/process.h"
#include "platform/text/utf8.h"

namespace layers::git {

namespace {

// Serves error texts: no quoting is added, so {"-c", "a b"} reads "-c a b" and cannot be split
// back into arguments.
std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) {
    if (!out.empty()) out.push_back(' ');
    out += arg;
  }
  return out;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  // For "  a b\n" first is 2 and last is 4, so 3 characters remain: "a b". Text of blanks alone
  // must return here, as substr throws on a start of npos.
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

// The raw end of one run.
struct Raw {
  std::string out;
  std::string err;
  sys::ExitStatus status;
  bool truncated = false;
};
struct OverLimit {};
using Failure = std::variant<GitError, OverLimit>;

// What to do with output past a limit: stop the command (output_bytes), or
// keep reading and drop it (output_capped).
enum class PastLimit { Stop, Drop };

struct Limit {
  uint64_t bytes = 0;
  PastLimit past = PastLimit::Stop;
};

std::expected<Raw, Failure> exec(const Git& git, const std::vector<std::string>& args, std::optional<Limit> limit) {
  sys::Command command;
  command.program = git.program;
  command.args = args;
  command.cwd = git.dir.string();
  for (const auto& [name, value] : kFixedEnv) command.env[name] = value;
  if (!git.user_config) {
    for (const auto& [name, value] : kNoConfigEnv) command.env[name] = value;
  }
  for (const auto& [name, value] : git.extra_env) command.env[name] = value;
  command.group = git.own_group ? sys::ProcessGroup::NewSession : sys::ProcessGroup::Inherit;
  command.stdin_mode = sys::StdinMode::Null;
  command.stdout_mode = sys::OutputMode::Capture;
  command.stderr_mode = sys::OutputMode::Capture;
  // Only standard output is limited.
  if (limit) {
    // Where size_t has 32 bits, a plain cast would wrap a limit of 4294967296 to 0; the clamp
    // keeps it at the largest cap.
    command.output_cap = static_cast<size_t>(std::min<uint64_t>(limit->bytes, std::numeric_limits<size_t>::max()));
    command.stderr_cap = std::numeric_limits<size_t>::max();
    command.kill_past_cap = limit->past == PastLimit::Stop;
  }
  // Rounded up: a limit of 500 microseconds becomes 1 ms, where truncation would make it 0.
  command.timeout = std::chrono::ceil<std::chrono::milliseconds>(git.timeout);
  // Both the pointer and the function in it may be empty, and calling an empty function throws.
  // The lambda holds its own share of the callback.
  if (git.paused && *git.paused) command.timeout_paused = [paused = git.paused] { return (*paused)(); };

  auto child = sys::Child::spawn(command);
  if (!child) {
    return std::unexpected(
        GitError{joined(args), fmt::format("could not run {}: {}", git.program, child.error().text())});
  }
  auto ran = child->wait();
  if (!ran) return std::unexpected(GitError{joined(args), ran.error().message()});
  // Comes before the time-out test, so a run stopped for its output is reported as too large even
  // if timed_out is set too. Under Drop the same flag merely travels on in Raw.
  if (limit && limit->past == PastLimit::Stop && ran->stdout_truncated) return std::unexpected(OverLimit{});
  if (ran->timed_out) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(git.timeout).count();
    return std::unexpected(GitError{joined(args), fmt::format("timed out after {} s", seconds)});
  }
  return Raw{std::move(ran->stdout_data), std::move(ran->stderr_data), ran->status, ran->stdout_truncated};
}

// output sets no limit and output_capped drops the excess, so neither gets OverLimit from exec;
// the second return completes the mapping.
GitError as_git_error(Failure failure, const std::vector<std::string>& args) {
  if (auto* error = std::get_if<GitError>(&failure)) return std::move(*error);
  // Only output_bytes sets a limit, and it handles this case itself.
  return GitError{joined(args), "printed more than it may"};
}

}  // namespace

std::string GitError::text() const { return fmt::format("git {} failed: {}", command, detail); }

std::string BytesError::text() const {
  if (const auto* error = std::get_if<GitError>(this)) return error->text();
  return fmt::format("git printed more than {} bytes", std::get<TooLarge>(*this).limit);
}

Git Git::env(std::string name, std::string value) && {
  extra_env.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

Git Git::env(std::string name, std::string value) const& {
  Git copy = *this;
  return std::move(copy).env(std::move(name), std::move(value));
}

namespace {

GitOutput decoded(const Raw& raw) {
  GitOutput result;
  result.stdout_text = text::lossy_utf8(raw.out);
  result.stderr_text = text::lossy_utf8(raw.err);
  // A signal leaves code empty, and an empty optional never equals 0, so success is false then.
  if (raw.status.exited()) result.code = raw.status.code;
  result.success = result.code == 0;
  result.truncated = raw.truncated;
  return result;
}

}  // namespace

std::expected<GitOutput, GitError> Git::output(const std::vector<std::string>& args) const {
  auto raw = exec(*this, args, std::nullopt);
  if (!raw) return std::unexpected(as_git_error(std::move(raw.error()), args));
  return decoded(*raw);
}

std::expected<GitOutput, GitError> Git::output_capped(const std::vector<std::string>& args, uint64_t cap) const {
  auto raw = exec(*this, args, Limit{cap, PastLimit::Drop});
  if (!raw) return std::unexpected(as_git_error(std::move(raw.error()), args));
  return decoded(*raw);
}

std::expected<std::string, GitError> Git::run(const std::vector<std::string>& args) const {
  auto result = TRY(output(args));
  if (!result.success) return std::unexpected(GitError{joined(args), trimmed(result.stderr_text)});
  return trimmed(result.stdout_text);
}

bool Git::ok(const std::vector<std::string>& args) const {
  auto result = output(args);
  return result && result->success;
}

std::expected<std::string, BytesError> Git::output_bytes(const std::vector<std::string>& args, uint64_t limit) const {
  auto raw = exec(*this, args, Limit{limit, PastLimit::Stop});
  if (!raw) {
    if (std::holds_alternative<OverLimit>(raw.error())) return std::unexpected(TooLarge{limit});
    return std::unexpected(std::get<GitError>(std::move(raw.error())));
  }
  // Handed out undecoded and untrimmed, so binary content survives.
  if (raw->status.success()) return std::move(raw->out);
  std::string detail = trimmed(text::lossy_utf8(raw->err));
  if (detail.empty()) {
    detail =
        raw->status.exited() ? fmt::format("exited with Some({})", raw->status.code) : std::string("exited with None");
  }
  return std::unexpected(GitError{joined(args), std::move(detail)});
}

std::vector<std::string> tree_names(const Git& git, std::string_view commit, std::string_view folder) {
  std::vector<std::string> names;
  // With commit "HEAD" and folder "src" this is "HEAD:src", the subtree itself, so the names come
  // back without the folder in front.
  const std::string tree = folder.empty() ? std::string(commit) : fmt::format("{}:{}", commit, folder);
  auto listed = git.output({"ls-tree", "-z", "--name-only", tree});
  if (!listed || !listed->success) return names;
  for (std::string_view rest = listed->stdout_text; !rest.empty();) {
    const size_t end = rest.find('\0');
    if (end != 0) names.emplace_back(rest.substr(0, end));
    // Without this stop, end + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return names;
}

}  // namespace layers::git
