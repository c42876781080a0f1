#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "updater/manifest.h"

// What one update manifest means for this build on this computer: the
// outcome a user reads, and the offer the sidebar shows when there is one.
//
//   auto d = updater::decide(manifest, {.running = "1.2.0", .desktop_id = id,
//                                       .arch = "x86_64", .kept_serial = 41});
//   if (d.offer) show(d.offer->version);
namespace updater {

enum class Outcome { UpToDate, Available, Withdrawn, RollingOut, HeldBack, NotForThisComputer, Failed };

struct Checked {
  Outcome outcome = Outcome::UpToDate;
  std::string version;  // the offered, newer or held-back version
  std::string message;  // Failed: the failure text
  friend bool operator==(const Checked&, const Checked&) = default;
};

struct Offer {
  enum class Kind { Update, Rollback };
  Kind kind = Kind::Update;
  std::string version;
  Artifact artifact;
  friend bool operator==(const Offer&, const Offer&) = default;
};

struct Decision {
  Checked checked;
  std::optional<Offer> offer;
};

struct Computer {
  std::string_view running;     // this build's version
  std::string_view desktop_id;  // places this computer in a rollout
  std::string_view os = "linux";
  std::string_view arch;
  std::uint64_t kept_serial = 0;  // the highest serial seen before
};

inline constexpr std::string_view kOlderSerial = "the update manifest is older than one already seen";

Decision decide(const Manifest& manifest, const Computer& computer);

// Where `desktop_id` falls in a rollout, 0 to 99: it gets a release rolled
// out to more than that percentage.
std::uint32_t rollout_bucket(std::string_view desktop_id);

// The user's text for a check outcome. `installable`: this copy can replace
// itself, so an available update installs from the sidebar.
std::string outcome_text(const Checked& checked, std::string_view running, bool installable);
inline constexpr std::string_view kChecking = "Checking for updates…";

}  // namespace updater
