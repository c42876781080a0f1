/*
 * Mirrors an organisation's shared documents into the local "team" folder, page by page from the
 * service's feed. pull compares the organisation in the saved state with the one the service
 * reports, clears the documents when they differ, then applies each page through shared_path. The
 * saved cursor links one pull to the next and does not move past a document that failed to apply.
 * No lock is taken here, so pulls on one state folder must not overlap.
 */
#include "account/team.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/errors/try.h"
#include "platform/json/json.h"
#include "platform/sys/atomic_file.h"

template <>
struct json::Describe<account::team::TeamState> {
  using T = account::team::TeamState;
  static constexpr auto record =
      json::record<T>("TeamState", json::field("org", &T::org, json::Default),
                      json::field("cursor", &T::cursor, json::Default))
          .with_array_form();
};

namespace account::team {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

std::expected<void, AccountError> write_file(const fs::path& path, std::string_view bytes) {
  if (auto written = sys::write_private(path, bytes); !written) return std::unexpected(io(written.error().text()));
  return {};
}

std::expected<void, AccountError> save_state(const fs::path& dir, const TeamState& state) {
  return write_file(dir / kFolder / "shared.json", write_state(state));
}

// Names that Windows keeps for devices, even with an extension. "com" and "lpt" count only with
// exactly one digit: "com7" is reserved, "com10" is not. Lower case is enough, as shared_path has
// already refused capitals.
bool reserved(std::string_view slug) {
  if (slug == "con" || slug == "prn" || slug == "aux" || slug == "nul") return true;
  return slug.size() == 4 && (slug.starts_with("com") || slug.starts_with("lpt")) && slug[3] >= '0' && slug[3] <= '9';
}

// Step of clear for one folder: whether it held anything.
std::expected<bool, AccountError> clear_one(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(io(ec.message()));
  // Looked at before remove_all, which takes the folder itself too. An empty folder is removed but
  // reports false.
  const bool found = it != fs::directory_iterator();
  fs::remove_all(folder, ec);
  if (ec) return std::unexpected(io(ec.message()));
  return found;
}

}  // namespace

AccountError io(std::string_view detail) {
  return AccountError::service("the team's documents could not be kept here: " + std::string(detail));
}

TeamState read_state(std::string_view text) {
  auto state = json::read<TeamState>(text);
  return state ? *state : TeamState{};
}

std::string write_state(const TeamState& state) { return json::write(state); }

std::optional<fs::path> shared_path(const fs::path& state_dir, std::string_view name) {
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view kind = name.substr(0, colon);
  const std::string_view slug = name.substr(colon + 1);
  const char* folder = kind == "role" ? "roles" : kind == "arrangement" ? "arrangements" : nullptr;
  if (folder == nullptr || slug.empty() || slug.size() > 64) return std::nullopt;
  // These characters leave no room for a dot, a separator or a second colon, so the file stays in
  // its folder. "role:code-review" maps to "team/roles/code-review.json"; "role:../x" maps to
  // none.
  for (const char c : slug) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
  }
  if (reserved(slug)) return std::nullopt;
  return state_dir / kFolder / folder / (std::string(slug) + ".json");
}

std::expected<bool, AccountError> clear(const fs::path& state_dir) {
  auto roles = clear_one(state_dir / kFolder / "roles");
  if (!roles) return roles;
  // Done before the results are combined, so that finding roles does not skip the arrangements.
  auto arrangements = clear_one(state_dir / kFolder / "arrangements");
  if (!arrangements) return arrangements;
  return *roles || *arrangements;
}

std::optional<entitlement::org::OrgView> last_org(const fs::path& state_dir) {
  auto text = read_file(state_dir / kFolder / "org.json");
  if (!text) return std::nullopt;
  auto view = entitlement::org::read_view(*text);
  if (!view) return std::nullopt;
  return std::move(*view);
}

std::expected<TeamReport, AccountError> pull(const Client& client, std::string_view session, const fs::path& state_dir) {
  const fs::path folder = state_dir / kFolder;
  // A missing or unreadable file gives an empty organisation and cursor 0, so the feed is read
  // from its start.
  TeamState state = read_state(read_file(folder / "shared.json").value_or(""));
  auto org = TRY(client.org(session));
  TeamReport report;
  const std::string id = org ? org->id : std::string();
  // No organisation is the empty id, so leaving one counts as a change just as switching does. The
  // old cursor belongs to the former feed and returns to 0. Saving at once keeps a later failure
  // from causing the same clear again.
  if (id != state.org) {
    report.cleared = TRY(clear(state_dir));
    state = TeamState{id, 0};
    TRY(save_state(state_dir, state));
  }
  if (!org) {
    std::error_code ignored;
    fs::remove(folder / "org.json", ignored);
    TRY(save_state(state_dir, state));
    return report;
  }
  // Written before the feed is read, so last_org has the new view even if a page then fails.
  TRY(write_file(folder / "org.json", entitlement::org::write_view(*org)));
  std::uint64_t request = state.cursor;
  for (int count = 0;;) {
    auto page = TRY(client.shared_list(session, request));
    // A successful call without a page: the documents go and the cursor returns to 0, so the next
    // pull starts over.
    if (!page) {
      const bool cleared = TRY(clear(state_dir));
      report.cleared = report.cleared || cleared;
      state.cursor = 0;
      break;
    }
    // The last document dealt with. If a page asked for from 10 holds 11, 12 and 13 and 12 cannot
    // be written, 11 is saved and the next pull asks from there.
    std::uint64_t position = request;
    for (const auto& doc : page->docs) {
      // A name that maps to no file is passed over, yet `position` still moves on, so it does not
      // hold up the feed.
      if (auto path = shared_path(state_dir, doc.name)) {
        std::expected<void, AccountError> applied;
        if (!doc.body.empty()) {
          applied = write_file(*path, doc.body);
        } else {
          // Withdrawn: gone already is fine.
          std::error_code ec;
          const auto status = fs::symlink_status(*path, ec);
          // fs::remove gives false without an error when the file has just vanished, so only false
          // with `ec` set is a failure.
          if (!ec && status.type() != fs::file_type::not_found && !fs::remove(*path, ec) && ec) {
            applied = std::unexpected(io(ec.message()));
          }
        }
        if (!applied) {
          state.cursor = position;
          TRY(save_state(state_dir, state));
          return std::unexpected(applied.error());
        }
        report.changed.push_back(doc.name);
      }
      position = doc.seq;
    }
    // A page that does not advance ends the loop even with `more` set, or the same request would
    // repeat. After kMaxPages pages the point reached is saved as the cursor.
    const std::uint64_t next = std::max(page->cursor, position);
    if (next != request && page->more) {
      ++count;
      request = next;
      if (count < kMaxPages) continue;
    }
    state.cursor = next;
    break;
  }
  TRY(save_state(state_dir, state));
  report.org = std::move(org);
  return report;
}

}  // namespace account::team
