// Product telemetry kept on this computer: the user's consent, and the two
// queues of what would be sent (telemetry/outbox.jsonl for events,
// telemetry/heartbeats.jsonl for session heartbeats) under the state
// directory. The program queues what the consent allows; the desktop's
// sender takes them to the service and forgets what it took.
//
//   telemetry::Recorder recorder(state_dir / "telemetry", telemetry::load_consent(state_dir),
//                                telemetry::version_numbers("1.4.2"), telemetry::Os::Linux);
//   for (const auto& beat : recorder.pending_heartbeats()) ...
//   auto saved = telemetry::save_consent(state_dir, {.usage = false, .heartbeat = true});
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/error.h"
#include "platform/sys/error.h"

namespace telemetry {

// What the user allows: usage events off unless turned on, the heartbeat
// on unless turned off.
struct Consent {
  bool usage = false;
  bool heartbeat = true;
  friend bool operator==(const Consent&, const Consent&) = default;
};

enum class Os : std::uint8_t { Windows, Macos, Linux };

// "windows", "macos", "linux".
std::string_view os_text(Os os);

using Version = std::array<std::uint16_t, 3>;

// One queued heartbeat: how a session of a version ended.
struct Heartbeat {
  Version version{};
  Os os = Os::Linux;
  bool clean_exit = false;
  friend bool operator==(const Heartbeat&, const Heartbeat&) = default;
};

// One event: its name (the "event" tag) and its other members in the order
// of its wire form, each value as compact JSON text.
struct Event {
  std::string name;
  std::vector<std::pair<std::string, std::string>> fields;
  friend bool operator==(const Event&, const Event&) = default;
};

// One queued event with the hour it happened in (Unix seconds of the
// hour's start) and the program that recorded it.
struct Envelope {
  Event event;
  std::int64_t hour = 0;
  Os os = Os::Linux;
  Version version{};
  friend bool operator==(const Envelope&, const Envelope&) = default;
};

// The queue lines: one compact JSON object each.
//   heartbeat: {"clean_exit":true,"os":"linux","version":[1,4,2]}
//   envelope:  {"event":{"event":"canvas_opened","nodes":12},"hour":1767225600,"os":"linux","version":[1,4,2]}
// A line that does not read, or is not of this shape, gives the reason.
std::expected<Heartbeat, json::Error> read_heartbeat(std::string_view line);
std::expected<Envelope, json::Error> read_envelope(std::string_view line);
std::string heartbeat_line(const Heartbeat& heartbeat);
std::string envelope_line(const Envelope& envelope);

// A queue file's bytes when it was read. Appends after the read lie past
// them; a queue begun again since does not start with them.
struct QueueMark {
  std::string read;
  friend bool operator==(const QueueMark&, const QueueMark&) = default;
};

class Recorder {
 public:
  Recorder(std::filesystem::path folder, Consent consent, Version version, Os os)
      : folder_(std::move(folder)), consent_(consent), version_(version), os_(os) {}

  const std::filesystem::path& folder() const { return folder_; }
  const Consent& consent() const { return consent_; }
  const Version& version() const { return version_; }
  Os os() const { return os_; }

  // The queued events and heartbeats in file order; a missing or unreadable
  // file gives none, and a line that does not read is left out.
  std::vector<Envelope> pending() const;
  std::vector<Heartbeat> pending_heartbeats() const;

  // Appends a heartbeat of a session of `version` to its queue, only when
  // the consent allows heartbeats. Failures are not reported: a heartbeat
  // is never worth an error.
  void queue_heartbeat(bool clean_exit, std::string_view version) const;
  // Appends the event, stamped with the hour of `unix_seconds`, to the
  // event queue, only when the consent allows usage telemetry.
  void record(const Event& event, std::int64_t unix_seconds) const;

  // Remove a queue file; any failure is ignored.
  void forget() const;
  void forget_heartbeats() const;
  // The same, saying why a queue file could not be removed (an absent one
  // is gone already: success).
  std::expected<void, sys::Error> try_forget() const;
  std::expected<void, sys::Error> try_forget_heartbeats() const;

  // The queue files as they stand now; a missing one has no bytes. Taken
  // under the same lock as `pending`, a mark covers exactly what it read.
  QueueMark events_mark() const;
  QueueMark heartbeats_mark() const;
  // Forget what a queue held at `mark` and keep the lines appended since,
  // for a sender that posted what it read while the queue grew. A queue
  // forgotten and begun again since the mark no longer starts with what
  // was read: it is left alone. Callers hold the lock the appends are made under.
  std::expected<void, sys::Error> try_forget_sent(const QueueMark& mark) const;
  std::expected<void, sys::Error> try_forget_sent_heartbeats(const QueueMark& mark) const;

 private:
  std::filesystem::path folder_;
  Consent consent_;
  Version version_;
  Os os_;
};

// telemetry/consent.json under the state directory; the defaults when it is
// missing or does not read.
Consent load_consent(const std::filesystem::path& state_dir);

// Makes the telemetry folder when needed and writes consent.json as a
// pretty-printed object with "usage" and "heartbeat".
std::expected<void, sys::Error> save_consent(const std::filesystem::path& state_dir, const Consent& consent);

// The first three parts of a version text split at '.', '-' and '+', each
// 0..65535; a missing or unreadable part counts 0 ("1.4.2-rc.1" is 1.4.2).
Version version_numbers(std::string_view version);

}  // namespace telemetry
