/*
 * Carries out what the privacy sheet's controls ask: showing and dismissing it, saving a consent
 * and deleting the queues. Consent, recorder and queues live in the shared telemetry state, which
 * is touched only under its mutex. Each outcome ends in the message line and a notify, so the next
 * frame shows it.
 */
#include "korvale-desktop/workbench/privacy/privacy_sheet.h"

#include <mutex>

#include <fmt/format.h>

#include "build_info/build_info.h"
#include "korvale-desktop/cloud/telemetry/telemetry_state.h"

namespace korvale_desktop::workbench::privacy {

namespace {
constexpr std::string_view kNotLoaded = "telemetry is not loaded";
}  // namespace

PrivacySheet::PrivacySheet(Cx& cx, const ui_tokens::Palette& palette, PrivacySheetDeps deps)
    : palette(palette), focus(cx.focus_handle()), deps_(std::move(deps)) {}

// With no policy callback the answer is Usage, the level that locks neither choice.
entitlement::TelemetryCap PrivacySheet::ceiling() const {
  return deps_.ceiling ? deps_.ceiling() : entitlement::TelemetryCap::Usage;
}

void PrivacySheet::open(Cx& cx) {
  motion.open();
  message.reset();
  focus_next_ = true;
  cx.notify();
}

void PrivacySheet::set(bool usage, bool heartbeat, Cx& cx) {
  auto& shared = *deps_.telemetry;
  {
    std::lock_guard held(shared.mutex);
    if (!shared.state) {
      message = std::string(kNotLoaded);
      cx.notify();
      return;
    }
    cloud::telemetry::State& state = *shared.state;
    const ::telemetry::Consent next{.usage = usage, .heartbeat = heartbeat};
    // Saved before anything else changes: a failure returns here with the recorder, queues and
    // audit log as they were.
    if (auto saved = ::telemetry::save_consent(state.state_dir, next); !saved) {
      message = fmt::format("could not save the choice: {}", saved.error().text());
      cx.notify();
      return;
    }
    // Read before the recorder is replaced; only a choice going from on to off empties its queue,
    // so saving the same values again deletes nothing.
    const ::telemetry::Consent before = state.recorder.consent();
    state.recorder = cloud::telemetry::recorder_for(state.state_dir, next, build_info::version());
    if (before.usage && !next.usage) state.recorder.forget();
    if (before.heartbeat && !next.heartbeat) state.recorder.forget_heartbeats();
    // Under the telemetry lock: that one first, then the audit log's.
    if (deps_.audit) deps_.audit(audit::Action::telemetry_consent(next.heartbeat, next.usage));
  }
  message.reset();
  cx.notify();
}

void PrivacySheet::delete_waiting(Cx& cx) {
  // Filled under the lock and turned into the message after it is released.
  std::optional<std::string> failed;
  {
    auto& shared = *deps_.telemetry;
    std::lock_guard held(shared.mutex);
    if (shared.state) {
      // Both are tried; the first failure is what the user reads.
      auto events = shared.state->recorder.try_forget();
      auto beats = shared.state->recorder.try_forget_heartbeats();
      if (!events) {
        failed = events.error().text();
      } else if (!beats) {
        failed = beats.error().text();
      }
    }
  }
  message = failed ? fmt::format("could not delete what is waiting: {}", *failed) : std::string("Deleted.");
  cx.notify();
}

void PrivacySheet::close(Cx& cx) {
  motion.dismiss_and_forget(
      cx, [](PrivacySheet& sheet) -> ui_kit::motion::Sheet& { return sheet.motion; }, [](PrivacySheet&, Cx&) {});
}

}  // namespace korvale_desktop::workbench::privacy
