// Making a task layer: its record, its branch and its worktree.
#include <fmt/format.h>

#include <system_error>

#include "layers/layers.h"
#include "layers/something_at.h"
#include "platform/errors/try.h"
#include "platform/sys/random.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"
#include "platform/sys/folders.h"

namespace layers {
namespace {

using manifest::CreationEvidence;
using manifest::LayerFailureRecord;
using manifest::LayerLifecycle;
using manifest::LayerManifest;
using manifest::LayerOperation;
using manifest::LayerRecord;

std::unexpected<LayerError> refuse(std::string text) { return std::unexpected(LayerError::message(std::move(text))); }

// The full "refs/heads/" name with `--verify` asks for exactly this local branch; a tag or a
// remote branch of the same name does not count.
bool show_ref(const git::Git& git, const std::string& branch) {
  return git.ok({"show-ref", "--verify", "--quiet", "refs/heads/" + branch});
}

// The checkout the new layer starts from: an available task layer that is
// active, else the project.
std::filesystem::path source_checkout(const Layers& layers, const LayerManifest& manifest) {
  const LayerRecord* active = manifest.active();
  if (active != nullptr && active->id != "base" && active->lifecycle == LayerLifecycle::Available) {
    return std::filesystem::path(active->working_directory);
  }
  return layers.project_root;
}

// `is_new` decides later whether git is told to create the branch (`worktree add -b`) or to check
// out one that exists.
struct BranchPick {
  std::string name;
  bool is_new = false;
};

// Chooses and checks a name but creates nothing: the branch itself comes with `worktree add` in
// `create`, after the record is saved.
std::expected<BranchPick, LayerError> pick_branch(const git::Git& project, std::string_view name,
                                                  const BranchChoice& choice, const std::string& id) {
  switch (choice.kind) {
    case BranchChoice::Kind::Managed: {
      const std::string prefix = "korvale/" + slug(name) + "-";
      // Lengthens the id part by one digit for each name that is taken: with an id starting
      // 0123456789, the candidates end in -01234567, then -012345678, and so on.
      for (size_t digits = 8; digits <= id.size(); ++digits) {
        const std::string candidate = prefix + id.substr(0, digits);
        auto out = project.output({"show-ref", "--verify", "--quiet", "refs/heads/" + candidate});
        if (!out || !out->success) return BranchPick{candidate, true};
      }
      // Every candidate up to the whole id is taken: only a deliberate
      // collision gets here, and it gets a plain refusal, not a guess.
      return refuse(fmt::format("every branch name for {} is taken already", prefix + id));
    }
    case BranchChoice::Kind::Existing:
      if (!show_ref(project, choice.name)) return refuse(fmt::format("there is no branch named {}", choice.name));
      return BranchPick{choice.name, false};
    case BranchChoice::Kind::New:
      // Asked before the lookup, since a malformed name is found nowhere and would otherwise pass
      // as a free one.
      if (!project.ok({"check-ref-format", "--branch", choice.name})) {
        return refuse(fmt::format("{} is not a valid branch name", choice.name));
      }
      if (show_ref(project, choice.name)) return refuse(fmt::format("a branch named {} already exists", choice.name));
      return BranchPick{choice.name, true};
  }
  return refuse("unknown branch choice");
}

// The branch recorded as the new layer's base. A layer started from an active task layer takes
// over that layer's base, not its branch: from a layer based on main, the new one is based on main
// too. No value means that no base is known.
std::optional<std::string> base_branch(const git::Git& project, const LayerManifest& manifest,
                                       const std::string& new_branch) {
  const LayerRecord* active = manifest.active();
  if (active != nullptr && active->id != "base" && active->lifecycle == LayerLifecycle::Available) {
    return active->base_branch_name;
  }
  auto head = project.run({"symbolic-ref", "--quiet", "--short", "HEAD"});
  // A detached HEAD makes `symbolic-ref` fail and leaves no name. A branch is not its own base
  // either, which matters when the project already has the chosen branch checked out.
  if (!head || head->empty() || *head == new_branch || head->starts_with("korvale/")) return std::nullopt;
  return *head;
}

// Puts the record in place of the first one with its id (or appends it, if
// somebody removed it meanwhile) and saves, under the folder lock.
std::expected<void, LayerError> store_record(const Layers& layers, const LayerRecord& record) {
  // Loads the manifest again instead of reusing the one from the start of `create`: the lock was
  // free during the checkout, and saving the old copy would undo what others changed meanwhile.
  auto lock = TRY(layers.lock_folder());
  auto manifest = TRY(layers.manifest());
  if (LayerRecord* stored = manifest.layer(record.id)) {
    *stored = record;
  } else {
    manifest.layers.push_back(record);
  }
  return layers.save(manifest);
}

}  // namespace

// Works in three steps: save a Provisioning record under the lock, let git make the checkout
// without it, then lock again and store the outcome. If the process dies in the middle, the saved
// record still tells of the layer. A refusal before the first save leaves no record, while a
// failed checkout leaves one marked Failed.
std::expected<LayerRecord, LayerError> Layers::create(std::string_view raw_name, const BranchChoice& choice) const {
  const std::string name(text::trim(raw_name));
  if (name.empty()) return refuse("a layer needs a name");
  if (text::char_count(name) > 120) return refuse("layer names must be 120 characters or fewer");
  if (remote_workspace) return refuse("Layers are not available on a remote workspace yet");
  if (remote_agents) return refuse("Layers are not available on a canvas with remote agents yet");
  const git::Git project(project_root);
  // Only a probe for a repository; the path it prints is not used.
  auto common = project.output({"rev-parse", "--git-common-dir"});
  if (!common || !common->success) return refuse("This project is not a git repository, so it cannot have layers");
  TRY(check_ids());

  LayerRecord record;
  std::string checkout_text;
  std::filesystem::path checkout;
  bool new_branch = false;
  {
    // From the first load to the saved "provisioning" record, under the
    // lock: the record's creation order and base come from one manifest.
    auto lock = TRY(lock_folder());
    auto manifest = TRY(this->manifest());
    // Resolved in the source checkout, so a layer made from an active task layer starts at that
    // layer's last commit. Changes not committed there are not carried over.
    auto base_commit = git::Git(source_checkout(*this, manifest)).run({"rev-parse", "--verify", "HEAD^{commit}"});
    if (!base_commit) return refuse("This repository has no commits yet");
    auto id = sys::random_uuid(sys::UuidForm::Digits);
    if (!id) return refuse(fmt::format("could not make a layer id: {}", id.error().text()));
    auto branch = TRY(pick_branch(project, name, choice, *id));
    new_branch = branch.is_new;
    checkout = new_checkout_dir(name);
    checkout_text = store::display(checkout);

    std::uint32_t order = 0;
    // The highest order, not the number of layers, because removals leave gaps: with orders 1 and
    // 4 left, the new layer gets 5, where counting would give 3.
    for (const LayerRecord& existing : manifest.layers) order = std::max(order, existing.creation_order);
    record.id = *id;
    record.display_name = name;
    record.source_layer_id = manifest.active_layer_id;
    record.base_commit_oid = *base_commit;
    record.source_branch_name = branch.name;
    record.base_branch_name = base_branch(project, manifest, branch.name);
    // True for a new branch the user named as well; only a branch that was there before is not
    // managed.
    record.managed_branch = choice.kind != BranchChoice::Kind::Existing;
    record.working_directory = checkout_text;
    record.backend = manifest::LayerBackend::Worktree;
    record.lifecycle = LayerLifecycle::Provisioning;
    record.creation_order = manifest.layers.empty() ? 1 : order + 1;
    manifest.layers.push_back(record);
    TRY(save(manifest));
  }

  // The checkout runs without the lock: a switch on the UI thread need not
  // wait for git to write out a large tree.
  std::optional<std::string> failure;
  // Just the parent, as git creates the checkout folder itself.
  if (auto made = sys::make_folders(checkout.parent_path(), sys::kPrivateFolderMode); !made) {
    failure = fmt::format("could not create the layer's directory: {}", made.error().text());
  } else {
    const std::string& branch = *record.source_branch_name;
    // Starts the new branch at the recorded commit rather than at HEAD, which may have moved since
    // the lock was released.
    auto added = new_branch ? project.run({"worktree", "add", "-b", branch, checkout_text, *record.base_commit_oid})
                            : project.run({"worktree", "add", checkout_text, branch});
    if (!added) failure = added.error().detail;
  }

  if (!failure) {
    record.lifecycle = LayerLifecycle::Available;
  } else {
    // Notes what a failed attempt left behind. The folder is looked at last and wins: with both a
    // new branch and something at the checkout path, the record says WorktreeCreated.
    std::optional<CreationEvidence> evidence;
    if (new_branch && show_ref(project, *record.source_branch_name)) {
      evidence = CreationEvidence::BranchCreatedNoWorktree;
    }
    if (something_at(checkout)) evidence = CreationEvidence::WorktreeCreated;
    record.lifecycle = LayerLifecycle::Failed;
    record.last_failure = LayerFailureRecord{LayerOperation::CreateWorktree, *failure, evidence};
  }
  // Stored for success and failure alike. If this save fails, its error is returned in place of
  // git's.
  TRY(store_record(*this, record));
  if (failure) return refuse(*failure);
  return record;
}

}  // namespace layers
