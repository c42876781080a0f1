/*
 * Lists, cleans, names, deletes and writes back the arrangements stored in a base folder's own and
 * team folders. all puts the own entries before the cleaned team entries and prefixes the team
 * ids; delete_arrangement refuses an id with that prefix. Deleting and writing turn the id into a
 * path through own_file, which looks in the own folder only. Nothing is cached between calls, so
 * each listing reads the folder again.
 */
#include "korvale-desktop/desk/arrangements/arrangements.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "app_core/canvas/checks.h"
#include "platform/errors/try.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"
#include "ui_kit/unicode.h"

namespace korvale_desktop::desk::arrangements {

namespace fs = std::filesystem;
namespace ma = model::arrangement;

namespace {

// Counts bytes, which are whole characters here because a slug holds only ASCII.
constexpr size_t kSlugChars = 48;

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A web address a shared portal may open: http or https, whatever the
// case and the white space around it.
bool web_address(std::string_view url) {
  std::string head(text::trim(url).substr(0, 8));
  for (char& c : head) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return head.starts_with("https://") || head.starts_with("http://");
}

// Changes the node in place: it resets paths, host, account, session and launch options, shortens
// long content, and keeps a color or web address only if it passes its check. A node is never
// removed here, only emptied of such fields.
void clean_node(ma::ArrangementNode& saved) {
  model::StoredNode& n = saved.node;
  n.host.reset();
  n.note_path.reset();
  n.file_tree_root.reset();
  n.file_tree_expanded.clear();
  n.project_file_path.reset();
  n.file_view = model::node::FileView::Text;
  n.agent_account_id.reset();
  n.agent_model.reset();
  n.agent_session.reset();
  n.prompt_draft.reset();
  n.agent_launch.extra.clear();
  n.agent_launch.skip_permissions = false;
  if (n.note_style.text_color && !app_core::is_hex_color(*n.note_style.text_color)) n.note_style.text_color.reset();
  if (n.stroke_points.size() > kTeamStrokePoints) n.stroke_points.resize(kTeamStrokePoints);
  if (n.portal_url && !web_address(*n.portal_url)) n.portal_url.reset();
  // Only the Global profile is cleared; another profile stays as saved.
  if (n.portal_profile == model::node::PortalProfile::Global) n.portal_profile.reset();
  n.portal_device.reset();
  n.portal_device_platform.reset();
  n.portal_app.reset();
  if (saved.note_text) *saved.note_text = std::string(text::first_chars(*saved.note_text, kTeamNoteChars));
}

using Kind = ArrangementError::Kind;

// The own file of an id: one plain file name, never a path of its own.
std::expected<fs::path, ArrangementError> own_file(const fs::path& base, std::string_view id) {
  // System calls end a path at the first NUL, so an id with one inside could name a different file
  // than the text that was checked.
  if (id.find('\0') != std::string_view::npos) return std::unexpected(ArrangementError(Kind::NoSuch));
  auto file = ma::file_in(own_folder(base), id);
  if (!file) return std::unexpected(ArrangementError(Kind::NoSuch));
  return std::move(*file);
}

}  // namespace

// Only NotDeleted and NotSaved use detail_; the other kinds have fixed texts. The return after the
// switch covers a value outside the enum.
std::string ArrangementError::text() const {
  switch (kind_) {
    case Kind::NoSuch:
      return std::string(kNoSuchArrangement);
    case Kind::TeamNotDeleted:
      return std::string(kTeamNotDeleted);
    case Kind::NotDeleted:
      return fmt::format("the arrangement was not deleted: {}", detail_);
    case Kind::NotSaved:
      return fmt::format("the arrangement was not saved: {}", detail_);
    case Kind::NewerKept:
      return std::string(kNewerKept);
  }
  return detail_;
}

bool is_team_id(std::string_view id) { return id.starts_with(kTeamPrefix); }

fs::path own_folder(const fs::path& base) { return base / "arrangements"; }
fs::path team_folder(const fs::path& base) { return base / "team" / "arrangements"; }

Listing read_dir_of(const fs::path& folder) {
  Listing out;
  for (ma::Listed& listed : ma::list_folder(folder)) {
    if (!text::is_valid_utf8(listed.id)) continue;
    out.push_back(Entry{std::move(listed.id), std::move(listed.arrangement)});
  }
  // The model sorts by ASCII lower case; names differing beyond ASCII
  // (É and é) sort by their full lower case, keeping that order for ties.
  std::vector<std::pair<std::string, size_t>> keys;
  // Each name is lowered once and paired with its index. The sort compares the names alone, so
  // equal names keep the model's order.
  keys.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) keys.emplace_back(ui_kit::unicode::lower(out[i].arrangement.name), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Listing sorted;
  sorted.reserve(out.size());
  // Each index occurs exactly once, so no entry is moved from twice.
  for (const auto& [key, i] : keys) sorted.push_back(std::move(out[i]));
  return sorted;
}

// The two lists are joined, not sorted together: the team's entries follow all own ones.
Listing all(const fs::path& base) {
  Listing out = read_dir_of(own_folder(base));
  for (Entry& e : team_list(base)) {
    e.id = fmt::format("{}{}", kTeamPrefix, e.id);
    out.push_back(std::move(e));
  }
  return out;
}

// The ids are still bare file ids here; all adds the prefix. Cleaning happens on every read,
// whatever the file on disk contains.
Listing team_list(const fs::path& base) {
  Listing out = read_dir_of(team_folder(base));
  for (Entry& e : out) clean_for_team(e.arrangement);
  return out;
}

// The order matters: nodes are cut to the limit first, then the remaining ids are collected, then
// connections with an end outside them go. A connection to a node beyond the limit is dropped with
// it.
void clean_for_team(Arrangement& arrangement) {
  if (arrangement.nodes.size() > kTeamNodes) arrangement.nodes.resize(kTeamNodes);
  std::unordered_set<model::NodeId> kept;
  for (ma::ArrangementNode& saved : arrangement.nodes) {
    clean_node(saved);
    kept.insert(saved.node.id);
  }
  std::erase_if(arrangement.connections, [&](const ma::ArrangementConnection& c) {
    return !kept.contains(c.source) || !kept.contains(c.target);
  });
}

// "My  Plan 2!" gives "my-plan-2": the second space adds no hyphen and the one from "!" is removed
// at the end. A name without ASCII letters or digits gives "arrangement".
std::string slug(std::string_view name) {
  std::string out;
  for (char c : text::trim(name)) {
    if (ascii_alpha(c)) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    } else if (ascii_digit(c)) {
      out.push_back(c);
    } else if (!out.empty() && out.back() != '-') {
      out.push_back('-');  // one hyphen per run, also for each byte of a non-ASCII character
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.size() > kSlugChars) out.resize(kSlugChars);
  return out.empty() ? std::string("arrangement") : out;
}

// Adds a 32-bit FNV-1a hash of the trimmed, lowered name. "Plan A" and "Plan-A" share the slug
// "plan-a" but are hashed from different texts, while "PLAN A" gives the same result as "Plan A".
std::string shared_slug(std::string_view name) {
  uint32_t hash = 0x811C9DC5u;
  for (char c : ui_kit::unicode::lower(text::trim(name))) {
    // Without the cast, a byte above 127 could be negative and would flip the upper bits of the
    // hash too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return fmt::format("{}-{:08x}", slug(name), hash);
}

std::expected<void, ArrangementError> delete_arrangement(const fs::path& base, std::string_view id) {
  if (is_team_id(id)) return std::unexpected(ArrangementError(Kind::TeamNotDeleted));
  auto file = TRY(own_file(base, id));
  std::error_code ec;
  fs::remove(file, ec);
  // A file that is already gone counts as deleted.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(ArrangementError(Kind::NotDeleted, ec.message()));
  }
  return {};
}

// Overwrites whatever the id's file holds; put_back is the variant that looks first.
std::expected<void, ArrangementError> restore(const fs::path& base, std::string_view id,
                                              const Arrangement& arrangement) {
  auto file = TRY(own_file(base, id));
  if (auto written = sys::write_private(file, ma::write_pretty(arrangement)); !written) {
    return std::unexpected(ArrangementError(Kind::NotSaved, written.error().text()));
  }
  return {};
}

// Writes only if the file is still as the caller left it: equal to left, or absent when left is
// empty. Otherwise the file stays untouched and NewerKept is returned.
std::expected<void, ArrangementError> put_back(const fs::path& base, std::string_view id,
                                               const Arrangement& arrangement, const std::optional<Arrangement>& left) {
  auto file = TRY(own_file(base, id));
  auto text = store::read_file(file);
  // A failed read is not taken for a missing file, since that could overwrite contents nobody
  // compared.
  if (!text) return std::unexpected(ArrangementError(Kind::NotSaved, text.error().text()));
  if (left) {
    // The renamed copy must still be the file's contents.
    const bool unchanged = *text && [&] {
      // Compares parsed arrangements, so a difference in layout alone does not count as a change.
      // A missing file or one that cannot be parsed does.
      auto now = ma::read(**text);
      return now && *now == *left;
    }();
    if (!unchanged) return std::unexpected(ArrangementError(Kind::NewerKept));
  } else if (*text) {
    return std::unexpected(ArrangementError(Kind::NewerKept));
  }
  return restore(base, id, arrangement);
}

}  // namespace korvale_desktop::desk::arrangements
