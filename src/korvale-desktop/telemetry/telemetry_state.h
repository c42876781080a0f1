// The desktop's process-wide telemetry state: the state directory, the
// recorder with the user's consent and whether a cloud service address was
// known at start-up. Set up once by start-up; absent before (and in tests
// that do not install one). Whoever also needs the audit log's lock takes
// this one first.
//
//   std::lock_guard held(telemetry::TELEMETRY.mutex);
//   if (TELEMETRY.state) TELEMETRY.state->recorder.pending();
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "telemetry/telemetry.h"

namespace korvale_desktop::telemetry {

struct State {
  std::filesystem::path state_dir;
  ::telemetry::Recorder recorder;
  bool has_service = false;
};

struct Telemetry {
  std::mutex mutex;
  std::optional<State> state;
};

extern Telemetry& TELEMETRY;

// The recorder for the state directory with a consent, as start-up builds
// it: the telemetry folder, this program's version numbers, Linux.
::telemetry::Recorder recorder_for(const std::filesystem::path& state_dir, ::telemetry::Consent consent,
                                   std::string_view version);

// Start-up, once: the saved consent (defaults when none). A second call
// keeps the first state. This build knows no cloud service address, so
// `has_service` is false.
void set_up(const std::filesystem::path& state_dir, std::string_view version);

}  // namespace korvale_desktop::telemetry
