/*
 * Empties the telemetry queues into the cloud service from a background thread. Each send copies
 * the permitted lines under the cell's mutex, posts them without it, then takes it again to forget
 * what was accepted. Heartbeats and events are posted separately, so one can fail and stay queued
 * while the other goes through.
 */
#include "korvale-desktop/cloud/telemetry/sender.h"

#include <thread>

#include "account/client.h"
#include "build_info/build_info.h"
#include "diag/logging.h"
#include "platform/json/tree.h"
#include "platform/sys/thread.h"

namespace korvale_desktop::cloud::telemetry {

namespace {

constexpr std::string_view kTarget = "korvale_desktop::cloud::telemetry";

// The queue's lines as JSON values, as they stand in the file.
template <typename T, typename Line>
json::Tree list_of(const std::vector<T>& items, Line line) {
  json::Tree out = json::Tree::array();
  for (const T& item : items) {
    // A line that does not parse is left out, so it cannot hold back the others.
    if (auto value = json::parse_tree(line(item))) out.push_back(std::move(*value));
  }
  return out;
}

bool posted(const account::Client& client, std::string_view path, const char* key, json::Tree list) {
  json::Tree body = json::Tree::object();
  body[key] = std::move(list);
  auto sent = client.post_anonymous(path, body);
  if (!sent) diag::info(kTarget, "telemetry not sent", {{"queue", key}, {"error", sent.error().message()}});
  return sent.has_value();
}

}  // namespace

Sent send_queued(const account::Client& client, Telemetry& cell, entitlement::TelemetryCap cap) {
  using entitlement::TelemetryCap;
  std::vector<::telemetry::Heartbeat> beats;
  std::vector<::telemetry::Envelope> events;
  // What was read, so that only that is forgotten: lines queued while a
  // post is under way go with the next send.
  ::telemetry::QueueMark beats_read;
  ::telemetry::QueueMark events_read;
  {
    std::lock_guard held(cell.mutex);
    if (!cell.state) return {};
    const auto& recorder = cell.state->recorder;
    // Consent and cap must both agree. With a cap between Off and Usage, heartbeats can go but
    // events stay queued, whatever the usage consent.
    if (cap != TelemetryCap::Off && recorder.consent().heartbeat) {
      beats = recorder.pending_heartbeats();
      beats_read = recorder.heartbeats_mark();
    }
    if (cap == TelemetryCap::Usage && recorder.consent().usage) {
      events = recorder.pending();
      events_read = recorder.events_mark();
    }
  }
  Sent sent;
  if (!beats.empty() && posted(client, kHeartbeatsPath, "heartbeats", list_of(beats, ::telemetry::heartbeat_line))) {
    std::lock_guard held(cell.mutex);
    // The state is tested again because the mutex was free during the post.
    if (cell.state) (void)cell.state->recorder.try_forget_sent_heartbeats(beats_read);
    sent.heartbeats = beats.size();
  }
  if (!events.empty() && posted(client, kEventsPath, "events", list_of(events, ::telemetry::envelope_line))) {
    std::lock_guard held(cell.mutex);
    if (cell.state) (void)cell.state->recorder.try_forget_sent(events_read);
    sent.events = events.size();
  }
  return sent;
}

bool start(Telemetry& cell, const std::string& cloud_url, Schedule schedule) {
  if (cell.sender.joinable()) return false;
  try {
    // cell is captured by reference and must outlive the thread; the URL and schedule are copied.
    cell.sender = sys::spawn_thread("telemetry", [cloud_url, schedule, &cell] {
      const account::Client client = account::Client::with_redirects(cloud_url, build_info::version(), 10);
      // The first wait counts from the recorded start: with 40 s already gone and first at 60 s,
      // it lasts 20 s.
      const auto from = cell.started().value_or(std::chrono::steady_clock::now());
      std::unique_lock lock(cell.stop_mutex);
      if (cell.stop_cv.wait_until(lock, from + schedule.first, [&] { return cell.stopping; })) return;
      for (;;) {
        // Released while sending, so a stop request need not wait for the network to set its flag.
        // A notification missed meanwhile is not lost, as wait_for tests stopping before it
        // sleeps.
        lock.unlock();
        send_queued(client, cell, cell.cap());
        lock.lock();
        if (cell.stop_cv.wait_for(lock, schedule.every, [&] { return cell.stopping; })) return;
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace korvale_desktop::cloud::telemetry
