// The desktop's telemetry state: the state directory, the recorder with the
// user's consent and whether a cloud service address was known at start-up.
// Start-up makes one and sets it up; its state is absent before (and in
// tests that do not install one). Whoever also needs the audit log's lock
// takes this one first.
//
//   std::lock_guard held(telemetry.mutex);
//   if (telemetry.state) telemetry.state->recorder.pending();
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "entitlement/effective.h"
#include "telemetry/telemetry.h"

namespace korvale_desktop::cloud::telemetry {

struct State {
  std::filesystem::path state_dir;
  ::telemetry::Recorder recorder;
  bool has_service = false;
};

struct Telemetry {
  // The lowest level the policies in force allow, asked afresh before each
  // act (start-up's policy's); none: usage, nothing caps it.
  using Cap = std::function<entitlement::TelemetryCap()>;
  explicit Telemetry(Cap cap = {}) : cap_(std::move(cap)) {}
  // Ends the sender's thread, if one started, and waits for it.
  ~Telemetry();
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  std::mutex mutex;
  std::optional<State> state;

  // When start-up set telemetry up; none before (and in tests that do not).
  std::optional<std::chrono::steady_clock::time_point> started();

  // The sender's thread (sender.cpp) and how it is told to stop.
  std::mutex started_mutex;
  std::optional<std::chrono::steady_clock::time_point> started_at;
  std::mutex stop_mutex;
  std::condition_variable stop_cv;
  bool stopping = false;
  std::thread sender;

  entitlement::TelemetryCap cap() const { return cap_ ? cap_() : entitlement::TelemetryCap::Usage; }

 private:
  const Cap cap_;
};

// The recorder for the state directory with a consent, as start-up builds
// it: the telemetry folder, this program's version numbers, Linux.
::telemetry::Recorder recorder_for(const std::filesystem::path& state_dir, ::telemetry::Consent consent,
                                   std::string_view version);

struct StartFacts {
  // The version of a previous session that did not end cleanly.
  std::optional<std::string> unclean_version;
  // Whether a cloud service address is known.
  bool has_service = false;
};

// Start-up, once: the saved consent (defaults when none), and a heartbeat
// of an unclean previous session unless a policy turns telemetry off. A
// second call keeps the first state and start time.
void set_up(Telemetry& telemetry, const std::filesystem::path& state_dir, std::string_view version,
            const StartFacts& facts = {});

// An event of this session, queued only when telemetry was set up and no
// policy caps telemetry below usage events; the consent decides the rest.
void record(Telemetry& telemetry, const ::telemetry::Event& event);

// The clean end of this session: its heartbeat, on the same conditions
// with heartbeats in place of usage events.
void queue_clean_exit(Telemetry& telemetry, std::string_view version);

}  // namespace korvale_desktop::cloud::telemetry
