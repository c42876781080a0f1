/*
 * Sets up the shared telemetry state once, then queues events and heartbeats into its recorder.
 * set_up stamps the start time and installs the State; record and queue_clean_exit first test that
 * stamp and the policy cap, then take telemetry.mutex and look for the State. The cap callback is
 * called before that mutex is taken, so it never runs under it.
 */
#include "korvale-desktop/cloud/telemetry/telemetry_state.h"

#include "platform/sys/time.h"

namespace korvale_desktop::cloud::telemetry {

Telemetry::~Telemetry() {
  {
    // Set under stop_mutex, so a waiter that tests the flag under that lock cannot miss the
    // notification; the block frees the lock before the join.
    std::lock_guard held(stop_mutex);
    stopping = true;
  }
  stop_cv.notify_all();
  if (sender.joinable()) sender.join();
}

std::optional<std::chrono::steady_clock::time_point> Telemetry::started() {
  std::lock_guard held(started_mutex);
  return started_at;
}

::telemetry::Recorder recorder_for(const std::filesystem::path& state_dir, ::telemetry::Consent consent,
                                   std::string_view version) {
  return ::telemetry::Recorder(state_dir / "telemetry", consent, ::telemetry::version_numbers(version),
                               ::telemetry::Os::Linux);
}

void set_up(Telemetry& telemetry, const std::filesystem::path& state_dir, std::string_view version,
            const StartFacts& facts) {
  {
    std::lock_guard held(telemetry.started_mutex);
    if (!telemetry.started_at) telemetry.started_at = std::chrono::steady_clock::now();
  }
  const ::telemetry::Consent consent = ::telemetry::load_consent(state_dir);
  auto recorder = recorder_for(state_dir, consent, version);
  if (facts.unclean_version && telemetry.cap() != entitlement::TelemetryCap::Off) {
    recorder.queue_heartbeat(false, *facts.unclean_version);
  }
  std::lock_guard held(telemetry.mutex);
  // A State already there wins, and the recorder just built is dropped.
  if (telemetry.state) return;
  telemetry.state.emplace(
      State{.state_dir = state_dir, .recorder = std::move(recorder), .has_service = facts.has_service});
}

void record(Telemetry& telemetry, const ::telemetry::Event& event) {
  if (!telemetry.started() || telemetry.cap() != entitlement::TelemetryCap::Usage) return;
  std::lock_guard held(telemetry.mutex);
  // Milliseconds become whole seconds: 1999 gives 1.
  if (telemetry.state) telemetry.state->recorder.record(event, static_cast<std::int64_t>(sys::now_ms() / 1000));
}

void queue_clean_exit(Telemetry& telemetry, std::string_view version) {
  if (!telemetry.started() || telemetry.cap() == entitlement::TelemetryCap::Off) return;
  std::lock_guard held(telemetry.mutex);
  if (telemetry.state) telemetry.state->recorder.queue_heartbeat(true, version);
}

}  // namespace korvale_desktop::cloud::telemetry
