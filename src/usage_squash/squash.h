#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "layers/git.h"
#include "layers/manifest/manifest.h"
#include "usage_squash/answer.h"
#include "usage_squash/git_port.h"
#include "usage_squash/row.h"

// Squash merges: whether some commit on one of a layer's target branches
// carries exactly the layer's whole change (same paths, same patch
// identity, and a trial merge of the layer onto the commit's parent that
// gives the commit's tree), so that the layer counts as merged although no
// ancestry ties it to the target. Anything that cannot be decided leaves
// the layer undecided: nothing is written and a later pass asks again.
//
//   auto run = usage_squash::SquashRun::fresh(state / "usage-stats", cache);
//   run.pass(pendings, projects, claims, rows);   // rows gets the credited layers
//
// Runs on the statistics worker's thread, which blocks while git runs;
// every git command goes through `port`, is limited to `per_git` and
// counts against the run's `budget`.
namespace usage_squash {

using Oid = std::string;
using PatchId = std::array<std::uint8_t, 32>;
using PathSet = std::set<std::string>;

// One commit of a target branch that could be a squash of a layer.
struct Candidate {
  std::string commit;
  std::string parent;  // its only parent
  std::string tree;
  std::int64_t committed_at = 0;  // Unix seconds
  std::int64_t authored_at = 0;
  std::string author_email;
  std::string author_name;
  PathSet paths;  // as git prints them (quoted where git quotes)
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// One commit of a layer branch, merge base excluded, head included.
struct LayerCommit {
  std::string commit;
  std::string author_name;
  std::string author_email;
  std::int64_t authored_at = 0;
  std::int64_t committed_at = 0;
  std::vector<std::string> picked_from;  // lower-case hex, 7 digits or more
  friend bool operator==(const LayerCommit&, const LayerCommit&) = default;
};

// A layer the lookup could not settle: its row as the lookup made it, its
// manifest record, the verified target refs in the lookup's order, and the
// index of its project in the project list.
struct Pending {
  LayerRow layer;
  layers::manifest::LayerRecord record;
  std::vector<std::string> targets;
  std::size_t project = 0;
};

struct SquashMatch {
  std::string commit;
  std::string parent;
  std::string tree;
  std::int64_t committed_at = 0;
  friend bool operator==(const SquashMatch&, const SquashMatch&) = default;
};
struct NotFound {
  friend bool operator==(const NotFound&, const NotFound&) = default;
};
struct Undecided {
  friend bool operator==(const Undecided&, const Undecided&) = default;
};
using FindResult = std::variant<SquashMatch, NotFound, Undecided>;

enum class Verdict { Yes, No, Undecided };

// A squash commit already credited to a layer.
using Claim = usage_db::LayerClaim;

using Pair = std::pair<std::string, std::string>;

// Kept by the worker for its whole life and lent to each run: answers that
// depend only on commit ids. Emptied (all but `resume`) after a pass that
// leaves more than kCacheLimit entries.
struct SquashCache {
  std::optional<Pair> resume;  // (project id, layer id) of the pending the last pass started last
  std::map<Pair, std::optional<Oid>> merge_bases;
  std::map<Pair, std::optional<PatchId>> ids;
  std::map<Pair, PathSet> paths;       // (merge base, layer head)
  std::map<Pair, std::vector<LayerCommit>> layer_logs;
  std::map<std::tuple<std::string, std::string, std::string>, bool> confirmed;  // (candidate, base, head)
  std::set<std::tuple<std::string, std::string, std::string, std::string>> misses;  // (project, layer, head, tip)

  std::size_t entries() const;
  void clear_all_but_resume();
};

inline constexpr std::size_t kCacheLimit = 20000;
inline constexpr std::size_t kMaxNotes = 20;
inline constexpr std::size_t kCandidateLog = 500;
inline constexpr std::size_t kLayerLogLimit = 2000;
inline constexpr std::size_t kPathLimit = 200;
inline constexpr std::size_t kPathBytesLimit = 8192;
inline constexpr std::size_t kExaminedPerTarget = 20;
inline constexpr std::uint64_t kDiffLimit = 64ull << 20;
inline constexpr std::int64_t kHeadSlackSeconds = 120;

// How a trial merge is asked. git 2.40 and newer take the merge base as an
// option of merge-tree; an older git (2.38, 2.39) merges with merge-tree's
// own merge base when that is the base wanted, and otherwise applies the
// layer's change onto the parent in a scratch index.
enum class TrialForm { MergeBaseOption, OwnMergeBase, ScratchIndex };

enum class GitState { Unknown, Yes, No };

class SquashRun {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  SquashRun(std::filesystem::path trial_root, SquashCache& cache);
  // The run of one layer lookup: trials under `worker_folder`/"merge-tree",
  // which is first removed with everything in it (whatever an earlier run
  // left behind; a failed removal is ignored).
  static SquashRun fresh(const std::filesystem::path& worker_folder, SquashCache& cache);

  std::filesystem::path trial_root;
  std::vector<std::string> commands;
  std::vector<std::string> notes;
  std::chrono::nanoseconds budget = std::chrono::seconds(4);
  std::chrono::nanoseconds per_git = std::chrono::seconds(5);
  SquashCache& cache;
  std::map<std::string, std::optional<std::filesystem::path>> common_dirs;
  std::map<std::string, std::filesystem::path> object_dirs;
  std::uint32_t trials = 0;
  GitState git_ok = GitState::Unknown;
  // Chosen by the version check unless set before it.
  std::optional<TrialForm> trial_form;
  GitPort* port = &live_git();
  Clock clock = [] { return std::chrono::steady_clock::now(); };

  // The questions (each one git command, unless cached).
  std::optional<layers::git::GitOutput> git(const std::filesystem::path& folder, const std::vector<std::string>& args);
  std::optional<std::string> text(const std::filesystem::path& folder, const std::vector<std::string>& args);
  void note(std::string text);
  Answer<Oid> rev(const std::filesystem::path& folder, std::string_view revision);
  Answer<Oid> merge_base(const std::filesystem::path& folder, std::string_view first, std::string_view second);
  Answer<std::filesystem::path> common(const std::filesystem::path& folder);
  std::optional<std::vector<Candidate>> candidates(const std::filesystem::path& folder, std::string_view from,
                                                   std::string_view to, const PathSet& layer_paths);
  std::optional<std::vector<LayerCommit>> layer_log(const std::filesystem::path& folder, std::string_view base,
                                                    std::string_view head);
  Answer<PatchId> id(const std::filesystem::path& folder, std::string_view from, std::string_view to);
  // Whether merging the change from `base` to `head` onto the candidate's
  // parent gives exactly its tree.
  Verdict confirm(const std::filesystem::path& folder, std::string_view base, const Candidate& candidate,
                  std::string_view head);

  // The decisions.
  void pass(std::vector<Pending> pendings, const std::vector<Project>& projects, std::vector<Claim>& claims,
            std::vector<LayerRow>& rows);
  FindResult find(const std::vector<Project>& projects, const Pending& pending, const std::vector<Claim>& claims);

 private:
  struct Best {
    Candidate candidate;
    std::string tip;
    std::string base;
  };
  struct ScanState {
    bool failed = false;
    std::optional<Best> best;
  };
  // git() with a runner of the caller's (its variables set).
  std::optional<layers::git::GitOutput> run_with(layers::git::Git runner, const std::vector<std::string>& args);
  bool git_new_enough(const std::filesystem::path& folder);
  void scan(const Project& project, const Pending& pending, const std::string& head, const std::string& target,
            ScanState& state);
  std::optional<PathSet> layer_paths(const std::filesystem::path& folder, const std::string& base,
                                     const std::string& head);
  std::optional<std::filesystem::path> object_dir(const std::filesystem::path& folder);
  Verdict trial(const std::filesystem::path& folder, const std::filesystem::path& trial_dir,
                const std::string& alternates, std::string_view base, const Candidate& candidate,
                std::string_view head);
  Verdict scratch_index(const std::filesystem::path& folder, const std::filesystem::path& trial_dir,
                        const std::string& alternates, std::string_view base, const Candidate& candidate,
                        std::string_view head);
  Verdict tree_verdict(const std::optional<layers::git::GitOutput>& out, const std::string& tree, bool conflicts_exit_1);
  void spend(std::chrono::steady_clock::time_point started);
  bool decides_elsewhere(const std::vector<Project>& projects, const Pending& pending,
                         const std::vector<Claim>& claims, const Best& best, const std::string& head,
                         const PatchId& layer_id);
};

// Pure readers of git's output (outside bytes), shared by the run and the
// fuzz targets.

// 40 or 64 characters, all hexadecimal digits (either case).
bool is_oid(std::string_view text);
// A signed decimal number: an optional "+" or "-", digits only, within 64 bits.
std::optional<std::int64_t> read_seconds(std::string_view text);
// The path as git quoted it, unquoted; the text unchanged when it is not
// quoted; nothing for an escape git never writes or a result that is not UTF-8.
std::optional<std::string> unquote_path(std::string_view path);
// The candidate log's output; nothing when any piece breaks the format.
std::optional<std::vector<Candidate>> read_candidates(std::string_view out);
// The layer log's output; nothing when any record breaks the format or
// there are more than kLayerLogLimit records.
std::optional<std::vector<LayerCommit>> read_layer_log(std::string_view out);
// The ids named in "(cherry picked from commit ...)" lines of a message.
std::vector<std::string> picked_from(std::string_view message);
// The patch identity of a raw diff; none for a diff without sections.
std::optional<PatchId> patch_identity(std::string_view diff);
// Changed paths as git's --name-only prints them: sorted, no repeats.
PathSet read_paths(std::string_view out);
// GIT_ALTERNATE_OBJECT_DIRECTORIES for one object folder: quoted and
// escaped when it holds ":", else unchanged.
std::string alternates_value(std::string_view object_dir);
// The subcommand name of an argument list: the first argument not in a
// leading "-c" pair.
std::string command_name(const std::vector<std::string>& args);

}  // namespace usage_squash
