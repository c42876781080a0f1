/*
 * Brings home's checkout and a machine's up to date with each other's branches by running git, and
 * reports where both stand. `sync_machine_with` builds a `GitSync` for one run, notes home's
 * branch and commit, then calls `sync`, which sets up the remote, lists the machine's refs, asks
 * the verdict, and only then fetches and pushes. That one listing feeds the verdict, the machine's
 * head and the choice of whether a fetch or push is needed at all. Commands that reach the machine
 * go through `run_over_ssh`, which labels them for the password prompt and tells the reporter how
 * they ended. Errors travel back as text in the report.
 */
#include "app_core/git/git_sync.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/errors/try.h"

namespace app_core::git_sync {

namespace {

using ::layers::git::Git;
using ::layers::git::GitError;

constexpr std::string_view kAskpassCall = "KORVALE_ASKPASS_CALL";
constexpr std::string_view kAskpassReason = "KORVALE_ASKPASS_REASON";
// Fetches and pushes both write below this prefix and nowhere else, which `guard` enforces. It
// ends in a hyphen, not a slash, so the remote's own name still has to follow.
constexpr std::string_view kOurRefs = "refs/remotes/korvale-";
constexpr std::string_view kBranchRefs = "refs/heads/";
// The shortest commit id shown, git's own least.
constexpr std::size_t kShortId = 7;

// Shared by the whole process and atomic, because runs of several machines go on threads of their
// own and must not draw the same number.
std::atomic<uint64_t> next_call{1};

std::string remote_name(std::string_view machine) { return fmt::format("korvale-{}", machine); }

// For "lab", the machine's refs/heads/fix lands in refs/remotes/korvale-lab/fix. The plus lets a
// branch that was rewritten there replace the older copy here.
std::string fetch_refspec(std::string_view machine) {
  return fmt::format("+refs/heads/*:refs/remotes/korvale-{}/*", machine);
}

// Home's main becomes refs/remotes/korvale-local/main on the machine, a remote-tracking ref, so
// the push leaves the machine's own branches and its working tree alone.
std::string push_refspec(std::string_view branch) {
  return fmt::format("+refs/heads/{}:refs/remotes/korvale-local/{}", branch, branch);
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The views point into `text`, which must outlive them. "a\n\nb\n" gives "a", "" and "b": empty
// lines inside are kept, but the closing newline adds none.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Expects a single line, since a newline does not count as space here. "fix\tHEAD" gives "fix"; a
// blank line gives an empty view.
std::string_view first_word(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\f\v";
  const size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_first_of(kSpace, start);
  return text.substr(start, end == std::string_view::npos ? text.npos : end - start);
}

std::string push_reason(std::span<const std::string> branches, std::string_view machine) {
  std::string names;
  for (const std::string& branch : branches) {
    if (!names.empty()) names += ", ";
    names += branch;
  }
  const std::string what = branches.size() == 1 ? "branch " + names : "branches " + names;
  return fmt::format("Git sync: sending this PC's {} to {} (push)", what, machine);
}

}  // namespace

uint64_t take_call_number() { return next_call.fetch_add(1); }

// Consumes the object and hands it back, so calls are written as `sync =
// std::move(sync).env(...)`. The askpass call id is copied before `value` is moved into git's
// environment; `run_over_ssh` derives the id of each command from that copy.
GitSync GitSync::env(std::string name, std::string value) && {
  if (name == kAskpassCall) askpass_call = value;
  git = std::move(git).env(std::move(name), std::move(value));
  return std::move(*this);
}

std::expected<std::string, GitError> GitSync::run_over_ssh(std::string_view reason,
                                                           const std::vector<std::string>& args) const {
  // Works on a copy, so that the call id and reason of one command do not stay behind in the
  // environment of the next.
  Git runner = git;
  if (askpass_call) {
    // With a base id of "x" and 5 as the next number, this command runs as "x-5". Each command
    // thus has an id of its own, even within one run.
    runner = std::move(runner)
                 .env(std::string(kAskpassCall), fmt::format("{}-{}", *askpass_call, take_call_number()))
                 .env(std::string(kAskpassReason), std::string(reason));
  }
  auto result = runner.run(args);
  if (reporter && *reporter) {
    if (result) {
      (*reporter)(std::expected<void, std::string>{});
    } else {
      (*reporter)(std::unexpected(result.error().text()));
    }
  }
  return result;
}

std::expected<void, std::string> GitSync::ensure_remote(std::string_view machine, std::string_view url) const {
  const std::string remote = remote_name(machine);
  // The call fails when the remote does not exist yet, which is what picks "add" over "set-url"
  // below. An URL that already matches leaves git's configuration unwritten.
  auto current = git.run({"remote", "get-url", remote});
  if (current && trim(*current) == url) return {};
  auto fixed = current ? git.run({"remote", "set-url", remote, std::string(url)})
                       : git.run({"remote", "add", remote, std::string(url)});
  if (!fixed) return std::unexpected(fixed.error().text());
  return {};
}

// Checked before each refspec is used, so that an odd machine or branch name cannot steer git to
// other refs. An empty machine name gives "korvale-/", refused for the slash; a colon in a name
// leaves a second colon in the destination, refused too. A refspec without a source, which git
// reads as a deletion in a push, fails the refs/heads/ test.
std::expected<void, std::string> guard(std::string_view refspec) {
  std::string_view details = refspec;
  if (details.starts_with('+')) details.remove_prefix(1);
  const size_t colon = details.find(':');
  if (colon == std::string_view::npos) return std::unexpected(fmt::format("refspec {} names no destination", refspec));
  const std::string_view source = details.substr(0, colon);
  const std::string_view destination = details.substr(colon + 1);
  const bool destination_ok = destination.size() > kOurRefs.size() && destination.starts_with(kOurRefs) &&
                              destination[kOurRefs.size()] != '/' && destination.find("..") == std::string_view::npos &&
                              destination.find(':') == std::string_view::npos;
  if (!destination_ok || !source.starts_with(kBranchRefs)) {
    return std::unexpected(fmt::format("refspec {} would write outside refs/remotes/korvale-*", refspec));
  }
  return {};
}

std::expected<Synced, std::string> GitSync::sync(std::string_view machine, std::string_view url,
                                                 std::span<const std::string> branches,
                                                 std::optional<Head>* head) const {
  TRY(ensure_remote(machine, url));
  const std::string remote = remote_name(machine);
  const std::string fetch = fetch_refspec(machine);
  TRY(guard(fetch));
  const std::string ours = fmt::format("{}{}/", kOurRefs, machine);
  auto there = remote_refs(machine);
  if (!there) return std::unexpected(fmt::format("fetch from {}: {}", machine, there.error()));
  // The verdict must come before the head is filled in and before any fetch or push: on refusal
  // the caller gets no head, and `refused` lets it tell this apart from a failed command.
  if (before_transfer) {
    if (auto why = before_transfer(*there)) {
      refused = true;
      return std::unexpected(std::move(*why));
    }
  }
  if (head) {
    *head = there->head;
    // The whole id, for the caller to shorten as it shortens home's.
    if (*head) {
      // `parse_remote_head` cuts the id to 7 characters; the listing has it whole under the
      // branch's full name. Without such an entry the short id stays.
      if (const auto full = there->ids.find(fmt::format("{}{}", kBranchRefs, (*head)->branch));
          full != there->ids.end()) {
        (*head)->id = full->second;
      }
    }
  }

  // What this checkout has of the machine, and its own branches to push.
  std::vector<std::string> prefixes = {ours};
  for (const std::string& branch : branches) prefixes.push_back(fmt::format("{}{}", kBranchRefs, branch));
  // A failed listing comes back empty. That errs towards work: the machine's branches then look
  // missing here and home's look unsent, so both transfers run.
  const std::map<std::string, std::string> here = local_refs(prefixes);
  std::map<std::string, std::string> theirs;
  // The machine's names are rewritten to those their copies have here, refs/heads/fix to
  // refs/remotes/korvale-lab/fix, so that the two maps compare directly.
  for (const auto& [name, id] : there->ids) {
    if (name.starts_with(kBranchRefs)) theirs.emplace(ours + name.substr(kBranchRefs.size()), id);
  }
  std::map<std::string, std::string> copied;
  for (const auto& [name, id] : here) {
    if (name.starts_with(ours) && name != ours + "HEAD") copied.emplace(name, id);
  }

  Synced synced;
  // Whole maps are compared, so a branch deleted on the machine also counts as a difference and
  // the fetch prunes its copy. When they are equal, a connection is saved.
  if (theirs != copied) {
    auto fetched = run_over_ssh(fmt::format("Git sync: getting {}'s branches (fetch)", machine),
                                {"fetch", "--prune", "--no-tags", remote, fetch});
    if (!fetched) return std::unexpected(fmt::format("fetch from {}: {}", machine, fetched.error().text()));
    // Dropping three leading parts turns refs/remotes/korvale-lab/feature/x into feature/x. If
    // this listing fails the fetch still counts, with no names to show.
    auto listed = git.run({"for-each-ref", "--format=%(refname:lstrip=3)", ours});
    if (listed) {
      for (std::string_view line : lines(*listed)) {
        line = trim(line);
        if (!line.empty() && line != "HEAD") synced.fetched.emplace_back(line);
      }
    }
  } else {
    // Already here as the machine has them; in git's order, by name.
    for (const auto& [name, id] : copied) synced.fetched.push_back(name.substr(ours.size()));
  }
  if (branches.empty()) return synced;

  // One push carries all branches, so it takes one connection. --no-verify keeps the project's
  // pre-push hook from running.
  std::vector<std::string> args = {"push", "--no-verify", remote};
  bool behind = false;
  for (const std::string& branch : branches) {
    std::string refspec = push_refspec(branch);
    TRY(guard(refspec));
    args.push_back(std::move(refspec));
    const auto mine = here.find(fmt::format("{}{}", kBranchRefs, branch));
    const auto held = there->ids.find(fmt::format("{}local/{}", kOurRefs, branch));
    // One branch the machine lacks, or holds at another commit, is enough to push them all. A
    // branch that could not be read here counts as behind as well.
    behind = behind || mine == here.end() || held == there->ids.end() || held->second != mine->second;
  }
  if (behind) {
    auto pushed = run_over_ssh(push_reason(branches, machine), args);
    if (!pushed) return std::unexpected(fmt::format("push to {}: {}", machine, pushed.error().text()));
  }
  // Lists what the machine now holds of home's, including when the push was skipped because it was
  // already there.
  synced.pushed.assign(branches.begin(), branches.end());
  // Home's own commits, which the machine holds now: only these prove a
  // later look of the same history (a branch of the machine's may be of
  // another project).
  for (const std::string& branch : branches) {
    if (const auto mine = here.find(fmt::format("{}{}", kBranchRefs, branch)); mine != here.end()) {
      far_ids.insert(mine->second);
    }
  }
  return synced;
}

// Expects the output of `ls-remote --symref`: "ref: refs/heads/fix\tHEAD" names the branch, and
// the first line that is not a "ref:" line starts with HEAD's id. A detached HEAD has no such ref
// line and gives none.
std::optional<Head> parse_remote_head(std::string_view output) {
  constexpr std::string_view kSymref = "ref: refs/heads/";
  std::optional<std::string> branch;
  std::optional<std::string> id;
  for (std::string_view line : lines(output)) {
    if (!branch && line.starts_with(kSymref)) {
      const std::string_view word = first_word(line.substr(kSymref.size()));
      if (!word.empty()) branch = std::string(word);
    }
    if (!id && !line.starts_with("ref:")) {
      const std::string_view word = first_word(line);
      if (!word.empty()) id = std::string(word.substr(0, 7));
    }
  }
  if (!branch || !id) return std::nullopt;
  return Head{std::move(*branch), std::move(*id)};
}

RemoteRefs parse_remote_refs(std::string_view output) {
  RemoteRefs refs;
  refs.head = parse_remote_head(output);
  for (std::string_view line : lines(output)) {
    if (line.starts_with("ref:")) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view id = trim(line.substr(0, tab));
    const std::string_view name = trim(line.substr(tab + 1));
    // An annotated tag is listed a second time with "^{}" after its name, for the commit it points
    // to; that is not a ref of its own.
    if (id.empty() || name.empty() || name.ends_with("^{}")) continue;
    refs.ids.emplace(std::string(name), std::string(id));
  }
  return refs;
}

std::expected<RemoteRefs, std::string> GitSync::remote_refs(std::string_view machine) const {
  auto output = run_over_ssh(fmt::format("Git sync: reading {}'s branches", machine),
                             {"ls-remote", "--symref", remote_name(machine)});
  if (!output) return std::unexpected(output.error().text());
  return parse_remote_refs(*output);
}

std::map<std::string, std::string> GitSync::local_refs(const std::vector<std::string>& prefixes) const {
  std::vector<std::string> args = {"for-each-ref", "--format=%(objectname) %(refname)"};
  args.insert(args.end(), prefixes.begin(), prefixes.end());
  std::map<std::string, std::string> refs;
  auto output = git.run(args);
  if (!output) return refs;
  for (std::string_view line : lines(*output)) {
    const size_t space = line.find(' ');
    // Splitting at the first space is enough, as neither an object id nor a ref name can contain
    // one.
    if (space == std::string_view::npos) continue;
    refs.emplace(std::string(trim(line.substr(space + 1))), std::string(trim(line.substr(0, space))));
  }
  return refs;
}

std::optional<Head> GitSync::remote_head(std::string_view machine) const {
  auto output = run_over_ssh(fmt::format("Git sync: reading which branch {} is on", machine),
                             {"ls-remote", "--symref", remote_name(machine), "HEAD"});
  if (!output) return std::nullopt;
  return parse_remote_head(*output);
}

// None on a detached HEAD, where symbolic-ref fails. On a branch without commits it still gives
// the name; `short_sha` is what fails then.
std::optional<std::string> GitSync::current_branch() const {
  auto output = git.run({"symbolic-ref", "--quiet", "--short", "HEAD"});
  if (!output || trim(*output).empty()) return std::nullopt;
  return std::string(trim(*output));
}

std::optional<std::string> GitSync::short_sha(std::string_view revision) const {
  auto output = git.run({"rev-parse", "--short", std::string(revision)});
  if (!output || trim(*output).empty()) return std::nullopt;
  return std::string(trim(*output));
}

// The commits without parents, of which a history may have several. Sorted, so that two lists can
// be compared whatever order git walked in; empty also when git fails.
std::vector<std::string> GitSync::root_commits() const {
  auto output = git.run({"rev-list", "--max-parents=0", "--branches", "--tags"});
  if (!output) return {};
  std::vector<std::string> out;
  for (std::string_view line : lines(*output)) {
    line = trim(line);
    if (!line.empty()) out.emplace_back(line);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Report sync_machine_with(const std::filesystem::path& project, std::string_view machine, const Remote& remote,
                         const SyncOptions& options) {
  Git runner(project);
  runner.timeout = options.time_limit;
  runner.own_group = true;
  GitSync sync(std::move(runner));
  for (const auto& [name, value] : remote.env) sync = std::move(sync).env(name, value);
  if (options.reporter) sync.reporter = options.reporter;
  if (options.paused) sync.git.paused = options.paused;
  sync.before_transfer = options.before_transfer;

  // The empty error only fills the slot until `sync` gives the result.
  Report report{std::unexpected(std::string()), std::nullopt, std::nullopt};
  std::vector<std::string> branches;
  if (std::optional<std::string> branch = sync.current_branch()) {
    // Without both a branch and a commit there is nothing to push: `branches` stays empty and the
    // run only fetches.
    if (std::optional<std::string> id = sync.short_sha(*branch)) {
      report.here = Head{*branch, std::move(*id)};
      branches.push_back(std::move(*branch));
    }
  }
  std::optional<Head> there;
  report.result = sync.sync(machine, remote.url, branches, &there);
  // Checkouts that share no history: no side's facts are told as of a sync.
  if (sync.refused) report.here.reset();
  if (report.result) report.far_ids = std::move(sync.far_ids);
  if (report.result && there) {
    // One commit reads the same on both sides: the machine's id as long as
    // git made home's (it grows past 7 in a large repository).
    there->id.resize(
        std::min(there->id.size(), std::max<std::size_t>(kShortId, report.here ? report.here->id.size() : 0)));
    report.there = std::move(there);
  }
  return report;
}

}  // namespace app_core::git_sync
