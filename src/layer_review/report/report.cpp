// The review note's markdown and the reviewer agent's brief.
#include "layer_review/report/report.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/text/utf8.h"

namespace layer_review::report {
namespace {

// Used wherever the reviewed layer's own base appears, in the note and in the brief's git
// commands.
constexpr size_t kBaseIdLength = 7;
// Longer than the base's seven, for the commits in the other layers' diff commands.
constexpr size_t kCommandIdLength = 12;
constexpr size_t kOtherFilesShown = 20;

// Keeps the order of `overlap.layers`: for layers a, b and c with b under review it gives "a, c".
std::string names_besides(const Overlap& overlap, std::string_view layer) {
  std::string out;
  for (const std::string& name : overlap.layers) {
    if (name == layer) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// `overlaps` may hold files shared between other layers only, so entries that don't name this
// layer are skipped. The heading is written at the first match, which leaves no empty section when
// there is none.
void append_collisions(std::string& out, std::string_view layer, const std::vector<Overlap>& overlaps,
                       const UncommittedBase& uncommitted_base) {
  bool any = false;
  for (const Overlap& overlap : overlaps) {
    if (std::find(overlap.layers.begin(), overlap.layers.end(), layer) == overlap.layers.end()) continue;
    if (!any) out += "## Collisions with other layers\n\n";
    any = true;
    // Only changes to the same lines get the warning sign and the word on conflicts; the same file
    // changed on other lines is just mentioned.
    if (overlap.same_lines) {
      out += fmt::format("- \u26a0 `{}`: also changed in {}, on the same lines; merging will likely conflict\n",
                         overlap.path, names_besides(overlap, layer));
    } else {
      out += fmt::format("- `{}`: also changed in {}, on other lines\n", overlap.path, names_besides(overlap, layer));
    }
  }
  // Leaves before the note on uncommitted work, which would make no sense without the collisions
  // above it.
  if (!any) return;
  if (!uncommitted_base.paths.empty()) {
    std::vector<std::string> paths;
    for (const std::string& path : uncommitted_base.paths) paths.push_back(fmt::format("`{}`", path));
    // The name is used three times through {0}, so it is passed once and the paths follow as {1}.
    out += fmt::format(
        "\n{0}'s side of {1} holds work not committed yet. Test the merge takes {0} as committed, so it leaves that work "
        "out until it is committed in {0}.\n",
        uncommitted_base.name, fmt::join(paths, ", "));
  }
  out += "\n";
}

// The order and the reasons both come from ranked(). A file without reasons ends after its counts,
// with no colon.
void append_changes(std::string& out, const std::vector<FileChange>& files) {
  out += "## Changes, riskiest first\n\n";
  for (const Ranked& entry : ranked(files)) {
    const FileChange& file = entry.file.get();
    out += fmt::format("- `{}` ({}, +{} \u2212{}{})", file.path, label(file.kind), file.added, file.removed,
                       file.uncommitted ? ", uncommitted" : "");
    if (!entry.risk.reasons.empty()) out += fmt::format(": {}", fmt::join(entry.risk.reasons, ", "));
    out += "\n";
  }
  out += "\n";
}

// The other layers' work is given as commands to run, not as diffs, which keeps the note short
// however much they changed.
void append_others(std::string& out, const std::vector<OtherLayer>& others) {
  if (others.empty()) return;
  out +=
      "## What the other layers change\n\nWork in two layers can depend on each other without touching the same "
      "file. Each command shows that layer's changes, uncommitted ones included.\n\n";
  for (const OtherLayer& other : others) {
    std::vector<std::string> items;
    // With 23 files this lists the first 20, and the next line adds "and 3 more".
    for (size_t k = 0; k < other.files.size() && k < kOtherFilesShown; ++k) items.push_back(fmt::format("`{}`", other.files[k]));
    if (other.files.size() > kOtherFilesShown) items.push_back(fmt::format("and {} more", other.files.size() - kOtherFilesShown));
    out += fmt::format("- **{}**: {}. ", other.name, fmt::join(items, ", "));
    // With a snapshot, both ends of the diff are commits, so the command does not depend on what
    // is checked out. Without one there is nothing to name as the second end, and the note says
    // so.
    if (other.snapshot) {
      out += fmt::format("Read it with `git diff {} {}`\n", short_id(other.base, kCommandIdLength),
                         short_id(*other.snapshot, kCommandIdLength));
    } else {
      out += "Korvale couldn't take a copy of its work to diff.\n";
    }
  }
  out += "\n";
}

}  // namespace

// An id of exactly n bytes comes back whole, so id[n] is read only when it exists. With n = 7,
// "0123456789" gives "0123456". If the cut would split a multi-byte character, the whole id is
// returned, never half a character.
std::string short_id(std::string_view id, std::size_t n) {
  if (id.size() > n && !text::is_continuation(static_cast<unsigned char>(id[n]))) return std::string(id.substr(0, n));
  return std::string(id);
}

// The section order is part of the result: "Findings" comes last and empty, because the brief
// tells the agent to append to the note and its text then lands under that heading.
std::string summary_markdown(std::string_view layer, std::string_view base, const std::vector<FileChange>& files,
                             const std::vector<Overlap>& overlaps, const std::vector<OtherLayer>& others,
                             const UncommittedBase& uncommitted_base) {
  std::string out = fmt::format("# Review: {}\n\n", layer);
  const std::string short_base = short_id(base, kBaseIdLength);
  // Without changes the note ends here, with no "Findings" heading, and collisions and other
  // layers are left out even when they were passed in.
  if (files.empty()) {
    out += fmt::format("No changes since the base commit `{}` yet.\n", short_base);
    return out;
  }
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  size_t uncommitted = 0;
  for (const FileChange& file : files) {
    added += file.added;  // wraps, as a 32-bit sum does
    removed += file.removed;
    // Counts files, not lines, and the total is shown only when it is above zero.
    if (file.uncommitted) ++uncommitted;
  }
  out += fmt::format("Base `{}` \u00b7 {} {} \u00b7 +{} \u2212{}", short_base, files.size(),
                     files.size() == 1 ? "file" : "files", added, removed);
  if (uncommitted > 0) out += fmt::format(" \u00b7 {} uncommitted", uncommitted);
  out += "\n\n";
  append_collisions(out, layer, overlaps, uncommitted_base);
  append_changes(out, files);
  append_others(out, others);
  out += "## Findings\n\n";
  return out;
}

// Takes the note's title rather than its text, so the agent reads the note itself. The title given
// here must be the note's real one, since the append command at the end uses it too.
std::string reviewer_brief(std::string_view note_title, std::string_view base, bool lists_other_layers) {
  const std::string short_base = short_id(base, kBaseIdLength);
  // The base fills two places, the diff and the log. The diff names one commit only, so git
  // compares it with the working tree, and that is how uncommitted work gets in.
  std::string out = fmt::format(
      "Review the changes in this layer before they merge. The connected note \"{}\" lists them, riskiest first, "
      "and any collisions with other layers. Read the diff with `git diff {}` (it includes uncommitted work) and "
      "the commits with `git log {}..HEAD`.",
      note_title, short_base, short_base);
  // Should be true only when the summary was built with other layers, as append_others() writes no
  // section for an empty list and this text would point at nothing.
  if (lists_other_layers) {
    out +=
        " The note also lists what the other layers change, with a `git diff` command for each: read those diffs "
        "too. Look for changes that only work together, even in different files: an API, payload, schema, config "
        "key or shared type that this layer changes and another layer uses or changes, or the other way round. Name "
        "each mismatch with the files on both sides.";
  }
  // `<findings>` is left in the text for the agent to replace; only the title is filled in.
  out += fmt::format(
      " Do not change any files. Append your findings to the note with `korvale note append \"{}\" <findings>`: what "
      "must change before merging (with file:line), risks, and missing tests, most important first. Finish with a "
      "one-line verdict.",
      note_title);
  return out;
}

}  // namespace layer_review::report
