/*
 * Keeps one telemetry state for the process behind a mutex and fills it at most once. Start-up
 * calls set_up, which loads the consent, builds the recorder through recorder_for and stores both;
 * other code then locks TELEMETRY and checks that the state is present.
 */
#include "korvale-desktop/telemetry/telemetry_state.h"

namespace korvale_desktop::telemetry {

namespace {
Telemetry& cell() {
  static Telemetry* held = new Telemetry;  // outlives every thread at exit
  return *held;
}
}  // namespace

Telemetry& TELEMETRY = cell();

::telemetry::Recorder recorder_for(const std::filesystem::path& state_dir, ::telemetry::Consent consent,
                                   std::string_view version) {
  return ::telemetry::Recorder(state_dir / "telemetry", consent, ::telemetry::version_numbers(version),
                               ::telemetry::Os::Linux);
}

void set_up(const std::filesystem::path& state_dir, std::string_view version) {
  // Read before the lock is taken, so the mutex isn't held while loading.
  const ::telemetry::Consent consent = ::telemetry::load_consent(state_dir);
  std::lock_guard held(TELEMETRY.mutex);
  if (TELEMETRY.state) return;
  TELEMETRY.state.emplace(State{.state_dir = state_dir, .recorder = recorder_for(state_dir, consent, version),
                                .has_service = false});
}

}  // namespace korvale_desktop::telemetry
