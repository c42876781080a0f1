// The layer lookup: one new row per layer of every project with statistics,
// from the layer's manifest record, git and the forge; the layers nobody
// could settle go to the squash pass at the end.
#include <fmt/format.h>

#include <algorithm>

#include "platform/text/utf8.h"
#include "usage_layers/lookup.h"

namespace usage_layers {

namespace {

using layers::manifest::LayerLifecycle;
using layers::manifest::LayerRecord;

// Walks the projects that have statistics and has a Builder turn each distinct manifest record,
// together with its stored row, into a fresh row. Cheap answers come first: the record itself,
// then git ancestry, then the forge, and only a layer that none of them settles carries its
// targets on to the squash pass. Rows that differ from the stored ones are collected before that
// pass runs, so its findings replace or join them. The store is only read here.
constexpr std::string_view kOriginPrefix = "refs/remotes/origin/";

struct Built {
  Layer row;
  std::optional<std::vector<std::string>> candidate_targets;  // set: a squash candidate
};

// Archived beats conflict: a layer that is both becomes "discarded". The merge fields are cleared
// so that nothing of an earlier merge stays on an open row. merge_method is left to the caller,
// because a "user" mark has to survive this call.
void open_outcome(Layer& row, const LayerRecord& record, const Conflicts& conflicts) {
  if (record.lifecycle == LayerLifecycle::Archived) row.outcome = "discarded";
  else if (conflicts.contains({row.project_id, row.layer_id})) row.outcome = "conflict";
  else row.outcome = "open";
  row.merged_ms = std::nullopt;
  row.lines_added = std::nullopt;
  row.lines_removed = std::nullopt;
  row.merge_commit = std::nullopt;
}

class Builder {
 public:
  Builder(const Lookup& lookup, const Project& project) : l_(lookup), p_(project) {}

  // Starts from the stored row, so fields not set here, such as created_ms, keep their values and
  // an unchanged layer compares equal to what is stored.
  Built build(const LayerRecord& record, const std::optional<Layer>& stored) const {
    Layer row = stored ? *stored : Layer{.project_id = p_.id, .layer_id = record.id, .created_ms = l_.now_ms};
    row.name = record.display_name;
    if (record.id == "base") {
      row.kind = "base";
      row.outcome = std::nullopt;
      return {row, std::nullopt};
    }
    row.kind = "sub";
    if (record.lifecycle == LayerLifecycle::Archived) {
      // The first archive time is kept. Taking the current time again would make the row differ at
      // every lookup.
      if (!row.archived_ms) row.archived_ms = l_.now_ms;
    } else {
      row.archived_ms = std::nullopt;
    }
    // A merge is final: later changes to branches or requests do not reopen it. Only missing line
    // counts are filled in.
    if (row.outcome == "merged") {
      if (!row.lines_added) {
        if (auto w = work(p_.root, record, l_.port)) {
          row.lines_added = w->added;
          row.lines_removed = w->removed;
        }
      }
      return {row, std::nullopt};
    }
    if (row.merge_method == "user") {
      open_outcome(row, record, l_.conflicts);
      return {row, std::nullopt};
    }
    const auto& branch = record.source_branch_name;
    const auto w = branch && usage_squash::is_branch_name(*branch) ? work(p_.root, record, l_.port) : std::nullopt;
    // A branch without commits still sits on its base, so a target holding that base would contain
    // it and it would pass for merged. It stays open instead.
    if (!w || w->commits == 0 || w->added + w->removed == 0) {
      row.merge_method = std::nullopt;
      open_outcome(row, record, l_.conflicts);
      return {row, std::nullopt};
    }
    const std::string branch_ref = "refs/heads/" + *branch;
    const std::vector<std::string> list = target_list(record);
    std::optional<std::int64_t> earliest;
    bool contained = false;
    for (const std::string& target : list) {
      auto out = l_.port.output(layers::git::Git(p_.root),
                                {"merge-base", "--is-ancestor", "--end-of-options", branch_ref, target});
      if (!out || !out->success) continue;
      contained = true;
      const auto at = merged_by(p_.root, branch_ref, target, l_.port);
      // One unreadable time spoils the answer even if another target gave one, since the missing
      // time might be the earliest.
      if (!at) return undecided(std::move(row), stored);
      earliest = earliest ? std::min(*earliest, *at) : *at;
    }
    if (contained) {
      merged(row, "ancestor", *earliest, *w);
      return {row, std::nullopt};
    }
    // Reached only when no target contains the branch. The forge function may be empty, which
    // counts as no answer.
    const std::optional<PrState> state = l_.forge ? l_.forge(p_.id, p_.root, *branch) : std::nullopt;
    row.merge_method = std::nullopt;
    if (state) {
      if (const auto* m = std::get_if<layer_review::pr::state::Merged>(&*state)) {
        merged(row, "pr", m->merged_at_ms.value_or(l_.now_ms), *w);
        return {row, std::nullopt};
      }
      // An open request settles the layer as unmerged, so it skips the squash pass. Other states
      // fall through to it.
      if (std::holds_alternative<layer_review::pr::state::Open>(*state)) {
        open_outcome(row, record, l_.conflicts);
        return {row, std::nullopt};
      }
    }
    open_outcome(row, record, l_.conflicts);
    return {row, list};
  }

 private:
  static void merged(Layer& row, const char* method, std::int64_t at, const Work& w) {
    row.outcome = "merged";
    row.merge_method = method;
    row.merged_ms = at;
    row.lines_added = w.added;
    row.lines_removed = w.removed;
    row.merge_commit = std::nullopt;
  }

  // The layer is in a target but git would not say when: nothing is
  // decided this time (the stored outcome stays; a new row has none).
  static Built undecided(Layer row, const std::optional<Layer>& stored) {
    // Only the outcome fields go back to their stored values; name, kind and archive time stay
    // fresh.
    const Layer before = stored ? *stored : Layer{};
    row.outcome = before.outcome;
    row.merge_method = before.merge_method;
    row.merged_ms = before.merged_ms;
    row.lines_added = before.lines_added;
    row.lines_removed = before.lines_removed;
    row.merge_commit = before.merge_commit;
    return {row, std::nullopt};
  }

  // Needs source_branch_name to be set, which build has checked by then. The layer's own branch is
  // left out as a target because a branch is its own ancestor and would count as merged.
  std::vector<std::string> target_list(const LayerRecord& record) const {
    std::vector<std::string> list;
    const std::string& branch = *record.source_branch_name;
    const auto& base = record.base_branch_name;
    if (base && *base != branch && usage_squash::is_branch_name(*base)) {
      targets(p_.root, "refs/heads/" + *base, list, l_.port);
    }
    auto remote_head = usage_squash::run(l_.port, layers::git::Git(p_.root),
                                         {"symbolic-ref", "--quiet", "refs/remotes/origin/HEAD"});
    if (remote_head && remote_head->starts_with(kOriginPrefix) && remote_head->size() > kOriginPrefix.size()) {
      const std::string name = remote_head->substr(kOriginPrefix.size());
      if (name != branch) {
        targets(p_.root, *remote_head, list, l_.port);
        // Without a recorded base branch the local default branch counts too:
        // "refs/remotes/origin/main" also adds "refs/heads/main".
        if (!base && usage_squash::is_branch_name(name)) targets(p_.root, "refs/heads/" + name, list, l_.port);
      }
    }
    return list;
  }

  // Held by reference, so the Lookup and the project must outlive the Builder.
  const Lookup& l_;
  const Project& p_;
};

}  // namespace

std::vector<Layer> look_all(const Lookup& l) {
  std::vector<Layer> result;
  std::vector<usage_squash::Pending> pendings;
  for (std::size_t index = 0; index < l.projects.size(); ++index) {
    const Project& project = l.projects[index];
    if (!l.with_statistics.contains(project.id)) continue;
    const Builder builder(l, project);
    std::set<std::string> seen;
    for (const layers::Layers& manager : project.layers) {
      for (const LayerRecord& record : usage_squash::records_of(manager)) {
        // A layer id met again in the same project is skipped, so the first record wins even if a
        // later one differs.
        if (!seen.insert(record.id).second) continue;
        auto stored = l.store.layer(project.id, record.id);
        const std::optional<Layer> before = stored ? *stored : std::nullopt;
        Built built = builder.build(record, before);
        // The row is copied here, before the move into pendings below empties it.
        if (!before || built.row != *before) result.push_back(built.row);
        if (built.candidate_targets) {
          // The index counts positions in l.projects, skipped projects included, because the pass
          // receives that same vector.
          pendings.push_back({std::move(built.row), record, std::move(*built.candidate_targets), index});
        }
      }
    }
  }
  if (pendings.empty()) return result;
  auto claims = l.store.claims();
  // Without the claimed commits no squash merge is decided, but the rows found so far still stand.
  if (!claims) return result;
  std::vector<Layer> squashed;
  l.squash.pass(std::move(pendings), l.projects, *claims, squashed);
  for (Layer& row : squashed) {
    auto same = std::find_if(result.begin(), result.end(), [&](const Layer& r) {
      return r.project_id == row.project_id && r.layer_id == row.layer_id;
    });
    // No earlier row exists when the open row equalled the stored one; the squash result is then
    // added as new.
    if (same != result.end()) *same = std::move(row);
    else result.push_back(std::move(row));
  }
  return result;
}

std::vector<Layer> look_all(const std::vector<Project>& projects, const std::set<std::string>& with_statistics,
                            usage_db::Db& store, const Conflicts& conflicts, const Forge& forge, std::int64_t now_ms,
                            usage_squash::SquashRun& squash) {
  return look_all(Lookup{projects, with_statistics, store, conflicts, forge, now_ms, squash});
}

}  // namespace usage_layers
