// The layer review's actions that run git or a forge's tool: reviewing a
// layer, committing all its work and opening a pull request for its
// branch. Each copies what it needs, runs in the background and comes back
// to the UI thread only to show its result; a closed window drops it.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "korvale-desktop/workbench/layers/layer_actions.h"
#include "layer_review/pr/pr.h"
#include "layer_review/report/report.h"
#include "layer_review/review_layer.h"
#include "layer_review/snapshot/snapshot.h"

namespace korvale_desktop::workbench {

namespace {

namespace pr = layer_review::pr;
using ::layers::git::Git;
using ::layers::git::GitError;
using ::layers::manifest::LayerRecord;

// The runner of the commands started here: git in the layer's checkout,
// 30 s, the machine-independent configuration.
Git layer_git(const LayerRecord& record) {
  Git git(record.working_directory);
  git.timeout = std::chrono::seconds(30);
  return git;
}

// `files` is the number of paths that were uncommitted just before the commit, not a figure read
// back from the commit.
struct Committed {
  size_t files = 0;
  std::string commit;
};
// Nothing to commit, or what was committed.
using CommitResult = std::expected<std::optional<Committed>, GitError>;

// Has three outcomes: an error from counting or committing, an empty optional when there is
// nothing to commit, or the count with the commit's id. Blocks on git, so it belongs on a
// background thread.
CommitResult commit_work(const LayerRecord& record) {
  // Counted before the commit, because afterwards these paths are no longer uncommitted and the
  // count would be lost.
  auto changed = ::layers::uncommitted_paths(record.working_directory);
  if (!changed) return std::unexpected(changed.error());
  const size_t files = *changed;
  if (files == 0) return std::nullopt;
  auto commit =
      layer_review::commit_all(record.working_directory, fmt::format("{}: changes from Korvale", record.display_name));
  if (!commit) return std::unexpected(commit.error());
  return Committed{files, std::move(*commit)};
}

// Gathers the remote, the branch, the base and the text first and calls open_pr last, so a failure
// in any earlier step returns before a request is attempted. Blocks on git, so it runs in the
// background.
std::expected<pr::OpenedPr, pr::PrError> open_request(const LayerRecord& record, const std::string& project_root) {
  const std::filesystem::path dir = record.working_directory;
  auto remote = pr::push_remote(dir, std::nullopt);
  if (!remote) return std::unexpected(remote.error());
  // On a detached HEAD there is no symbolic ref to print and git exits with a failure, which
  // becomes the "not on a branch" answer.
  auto branch = layer_git(record).run({"symbolic-ref", "--quiet", "--short", "HEAD"});
  if (!branch) return std::unexpected(pr::PrError{pr::PrError::NotOnBranch{}});
  const std::string base = pr::base_branch(dir, project_root, *remote);
  // A layer with no recorded base commit has its text made against HEAD instead.
  auto text = pr::pr_text(dir, record.base_commit_oid.value_or("HEAD"), record.display_name);
  if (!text) return std::unexpected(pr::PrError{text.error()});
  return pr::open_pr(dir, pr::PrRequest{*branch, base, std::move(text->title), std::move(text->body), false},
                     pr::PrOptions{.remote = *remote});
}

bool is_web_address(std::string_view url) {
  auto starts = [&](std::string_view scheme) {
    return url.size() > scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
             // The cast to unsigned char is needed because tolower is undefined for negative
             // values, which a plain char can hold for non-ASCII bytes.
             return a == static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
           });
  };
  // The explicit length of 5 puts the NUL into the set; built from the literal alone, the view
  // would end before it.
  return (starts("https://") || starts("http://")) &&
         url.find_first_of(std::string_view(" \t\r\n\0", 5)) == std::string_view::npos;
}

}  // namespace

// Takes the manifest by value, so the background review works on the layers as they were when it
// was asked for, whatever changes meanwhile.
void LayerActions::review_layer(::layers::manifest::LayerManifest manifest, std::string id, gui::App& app) {
  app.spawn_background([manifest = std::move(manifest), id = std::move(id)] {
      return layer_review::review_layer(manifest, id);
    })
      .then(back_,
            [](LayerActions& actions, std::expected<layer_review::LayerReview, ::layers::LayerError> review,
               gui::App& app) {
              // A failure is shown even if the canvas has closed since; only a finished review
              // needs a canvas to land on.
              if (!review) return actions.deps_.shown.layer_notice(review.error().text(), app);
              // The canvas closed meanwhile: nowhere to put it.
              ShownActs& shown = actions.deps_.shown.acts();
              if (!shown.on_show()) return;
              // The last argument tells whether the review found other layers beside this one.
              shown.add_review(fmt::format("Review: {}", review->layer), review->base, std::move(review->summary),
                               !review->others.empty());
              app.notify(actions.deps_.window);
            })
      .detach();
}

// The progress notice is set on the UI thread before the work starts, and the result's notice
// follows it. The record is copied into the background closure, not moved, since the continuation
// still takes its name from it.
void LayerActions::commit_layer(LayerRecord record, gui::App& app) {
  deps_.shown.layer_notice(fmt::format("Committing {}…", record.display_name), app);
  app.spawn_background([record] { return commit_work(record); })
      .then(back_,
            [name = record.display_name](LayerActions& actions, CommitResult committed, gui::App& app) {
              // The result is unwrapped in two steps: the outer level holds the error, the inner
              // one is empty when there was nothing to commit.
              if (!committed) return actions.deps_.shown.layer_notice(committed.error().text(), app);
              if (!*committed) return actions.inform(fmt::format("Nothing to commit in {}", name), app);
              const Committed& made = **committed;
              // One path reads "1 file", two read "2 files"; the commit is shortened to 7
              // characters.
              actions.inform(fmt::format("Committed {} file{} in {} ({})", made.files, made.files == 1 ? "" : "s", name,
                                         layer_review::report::short_id(made.commit, 7)),
                             app);
            })
      .detach();
}

void LayerActions::open_pull_request(LayerRecord record, std::string project_root, gui::App& app) {
  deps_.shown.layer_notice(fmt::format("Pushing {} and opening a pull request…", record.display_name), app);
  app.spawn_background([record, project_root = std::move(project_root)] { return open_request(record, project_root); })
      .then(back_,
            [name = record.display_name](LayerActions& actions, std::expected<pr::OpenedPr, pr::PrError> opened,
                                         gui::App& app) {
              // The branch may already be pushed when this fails, so the notice speaks only of the
              // pull request.
              if (!opened) {
                return actions.deps_.shown.layer_notice(
                    fmt::format("Can't open a pull request for {}: {}", name, opened.error().text()), app);
              }
              // The address comes from the tool's output: only a web page is
              // handed to the browser.
              if (is_web_address(opened->url)) app.open_url(opened->url);
              // The address is shown whether or not it was opened, so one that is_web_address
              // turned down can still be read.
              actions.deps_.shown.layer_notice(opened->existed ? fmt::format("A pull request was already open: {}", opened->url)
                                              : fmt::format("Opened {}", opened->url),
                              app);
            })
      .detach();
}

}  // namespace korvale_desktop::workbench
