/*
 * Judges one manifest for one computer through a chain of early returns in decide, so the first
 * rule that applies settles the outcome. An older serial is refused first, then a withdrawn
 * running version is replaced, and only then is something newer looked for. Only Withdrawn and
 * Available carry an offer.
 */
#include "updater/check.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/hash/sha256.h"
#include "updater/version.h"

namespace updater {
namespace {

// Matches by version order, not by text, so an entry "1.2" also withdraws 1.2.0.
bool withdrawn(const Manifest& m, std::string_view version) {
  return std::ranges::any_of(m.withdrawn, [&](const std::string& w) { return compare_versions(w, version) == 0; });
}

// The newest release satisfying `keep`, or null.
template <typename Keep>
const Release* newest(const Manifest& m, Keep keep) {
  const Release* best = nullptr;
  for (const Release& r : m.releases) {
    if (!keep(r)) continue;
    // Strictly newer, so of two equal versions the first listed stays. The pointer leads into
    // m.releases and lasts no longer than the manifest.
    if (best == nullptr || newer(r.version, best->version)) best = &r;
  }
  return best;
}

}  // namespace

std::uint32_t rollout_bucket(std::string_view desktop_id) {
  // Scales the first digest byte down to 0 to 99: byte 128 gives 12800 / 256 = 50, byte 255 gives
  // 99.
  return static_cast<std::uint32_t>(hash::sha256(desktop_id)[0]) * 100 / 256;
}

Decision decide(const Manifest& m, const Computer& c) {
  if (m.serial < c.kept_serial) return {{Outcome::Failed, {}, std::string(kOlderSerial)}, std::nullopt};

  if (withdrawn(m, c.running)) {
    const Release* back = newest(m, [&](const Release& r) {
      return !withdrawn(m, r.version) && artifact_for(r, c.os, c.arch) != nullptr;
    });
    // With no release to go back to, a withdrawn version still goes through the search for a newer
    // one.
    if (back != nullptr) {
      // The filter above has already found this artifact, so the second lookup cannot be null.
      return {{Outcome::Withdrawn, back->version, {}},
              Offer{Offer::Kind::Rollback, back->version, *artifact_for(*back, c.os, c.arch)}};
    }
  }

  const Release* next =
      newest(m, [&](const Release& r) { return newer(r.version, c.running) && !withdrawn(m, r.version); });
  if (next == nullptr) return {{Outcome::UpToDate, {}, {}}, std::nullopt};
  const Artifact* artifact = artifact_for(*next, c.os, c.arch);
  if (artifact == nullptr) return {{Outcome::NotForThisComputer, next->version, {}}, std::nullopt};
  if (next->held_back) return {{Outcome::HeldBack, next->version, {}}, std::nullopt};
  // Bucket 9 gets a rollout of 10 but not one of 9; 100 takes in every bucket and 0 none.
  if (rollout_bucket(c.desktop_id) >= next->rollout) return {{Outcome::RollingOut, next->version, {}}, std::nullopt};
  return {{Outcome::Available, next->version, {}}, Offer{Offer::Kind::Update, next->version, *artifact}};
}

std::string outcome_text(const Checked& checked, std::string_view running, bool installable) {
  switch (checked.outcome) {
    case Outcome::UpToDate:
      return fmt::format("Korvale {} is up to date.", running);
    case Outcome::Withdrawn:
      return fmt::format("This version was withdrawn. Korvale {} is in the sidebar.", checked.version);
    case Outcome::Available:
      if (installable) return fmt::format("Korvale {} is available. Click Install in the sidebar.", checked.version);
      return fmt::format("Korvale {} is available. Download it from the sidebar.", checked.version);
    case Outcome::RollingOut:
      return fmt::format("Korvale {} is rolling out. This computer gets it soon.", checked.version);
    case Outcome::HeldBack:
      return fmt::format("Korvale {} was held back. Korvale {} is the latest for now.", checked.version, running);
    case Outcome::NotForThisComputer:
      return fmt::format("Korvale {} isn't available for this computer yet.", checked.version);
    case Outcome::Failed:
      return checked.message;
  }
  return checked.message;
}

}  // namespace updater
