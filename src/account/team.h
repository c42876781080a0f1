#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/client.h"
#include "entitlement/org_view.h"

// The organisation of the signed-in person, kept in the state folder's
// "team" folder so that the desktop has it at start and while the service is
// out of reach: "org.json" (the last view), "shared.json" (how far the feed
// of shared documents was read) and the shared documents themselves in
// "roles" and "arrangements". This module is the folder's one writer; the
// role library and the arrangement list only read it.
//
//   auto report = account::team::pull(client, session, state_dir);  // blocks on the service
//   if (report && !report->changed.empty()) roles::reload();
//   auto kept = account::team::last_org(state_dir);                  // at start, no service
namespace account::team {

inline constexpr std::string_view kFolder = "team";
// At most this many pages of the feed per pull; the rest next time.
inline constexpr int kMaxPages = 100;

struct TeamState {
  std::string org;          // whose documents the folder holds; empty: none
  std::uint64_t cursor = 0;  // the feed is applied up to here
  friend bool operator==(const TeamState&, const TeamState&) = default;
};

struct TeamReport {
  std::optional<entitlement::org::OrgView> org;
  std::vector<std::string> changed;  // documents applied, in order
  bool cleared = false;              // a clear found documents and removed them
};

std::expected<TeamReport, AccountError> pull(const Client& client, std::string_view session,
                                             const std::filesystem::path& state_dir);
// Removes "roles" and "arrangements"; true when either held an entry.
std::expected<bool, AccountError> clear(const std::filesystem::path& state_dir);
std::optional<entitlement::org::OrgView> last_org(const std::filesystem::path& state_dir);
// The file of a shared document, or none when its name maps to no file
// ("role:<slug>" or "arrangement:<slug>", the slug a-z 0-9 "-", 1 to 64).
std::optional<std::filesystem::path> shared_path(const std::filesystem::path& state_dir, std::string_view name);

// The pull state as kept in "shared.json"; defaults for anything unreadable.
TeamState read_state(std::string_view text);
std::string write_state(const TeamState& state);

// "the team's documents could not be kept here: {}".
AccountError io(std::string_view detail);

}  // namespace account::team
