/*
 * Starts a private dbus-daemon and answers Notify calls on it from a thread of its own. The
 * constructor of NotificationService waits until serve has claimed the name or failed; from then
 * on serve passes each call to on_notify, which unpacks it and stores it through record. The mutex
 * guards the list and the start-up result, and the condition variable announces changes to both.
 */
#include "platform/notifications/testing/notification_service.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace notifications::testing {
namespace {

// Runs on the bus thread, with `data` being the service that serve registered with the vtable.
// Returning a negative value makes sd-bus answer the caller with an error.
int on_notify(sd_bus_message* call, void* data, sd_bus_error* /*error*/) {
  auto* service = static_cast<NotificationService*>(data);
  Shown shown;
  const char* app = nullptr;
  const char* icon = nullptr;
  const char* summary = nullptr;
  const char* body = nullptr;
  int r = sd_bus_message_read(call, "susss", &app, &shown.replaces_id, &icon, &summary, &body);
  if (r < 0) return r;
  // The strings read point into the message, so they are copied to outlast it.
  shown.app_name = app;
  shown.icon = icon;
  shown.summary = summary;
  shown.body = body;
  // Reading gives a positive result for each element and 0 at the end of the array; the container
  // can be left only once all its elements are consumed.
  if ((r = sd_bus_message_enter_container(call, 'a', "s")) < 0) return r;
  const char* action = nullptr;
  while ((r = sd_bus_message_read(call, "s", &action)) > 0) ++shown.actions;
  if (r < 0 || (r = sd_bus_message_exit_container(call)) < 0) return r;
  if ((r = sd_bus_message_enter_container(call, 'a', "{sv}")) < 0) return r;
  while ((r = sd_bus_message_skip(call, "{sv}")) > 0) ++shown.hints;
  if (r < 0 || (r = sd_bus_message_exit_container(call)) < 0) return r;
  if ((r = sd_bus_message_read(call, "i", &shown.expire_timeout)) < 0) return r;
  return sd_bus_reply_method_return(call, "u", service->record(std::move(shown)));
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", on_notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

// Looks at two fixed paths and does not search PATH.
bool SessionBus::available() {
  return ::access("/usr/bin/dbus-daemon", X_OK) == 0 || ::access("/bin/dbus-daemon", X_OK) == 0;
}

// The address is built from dir_, which is declared before address_ and so already exists.
SessionBus::SessionBus() : address_("unix:path=" + (dir_ / "bus").string()) {
  test_support::write_file(dir_ / "bus.conf", "<busconfig><type>session</type><listen>" + address_ +
                                                  "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                                  "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  // With --nofork the spawned child stays the daemon itself, so daemon_ refers to the right
  // process.
  sys::Command command{.program = "dbus-daemon", .args = {"--nofork", "--config-file=" + (dir_ / "bus.conf").string()}};
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = sys::OutputMode::Null;
  auto started = sys::Child::spawn(command);
  if (!started) throw std::runtime_error("dbus-daemon did not start");
  daemon_.emplace(std::move(*started));
  // Spawning returns before the daemon listens, and a client that connected too early would fail.
  if (!test_support::wait_until([&] { return test_support::unix_socket_accepts(dir_ / "bus"); })) {
    throw std::runtime_error("dbus-daemon does not take connections");
  }
}

// thread_ is the last member declared, so everything serve touches is constructed before the
// thread starts. The address is captured by copy.
NotificationService::NotificationService(const std::string& bus_address)
    : thread_([this, bus_address] { serve(bus_address); }) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return ready_ || failure_; });
  if (failure_) {
    lock.unlock();
    stop_ = true;
    // The destructor does not run when a constructor throws, and destroying a joinable std::thread
    // ends the program, so the thread is joined here.
    thread_.join();
    throw std::runtime_error(*failure_);
  }
}

NotificationService::~NotificationService() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void NotificationService::serve(const std::string& address) {
  sd_bus* bus = nullptr;
  sd_bus_slot* slot = nullptr;
  auto fail = [&](const char* what) {
    std::lock_guard lock(mu_);
    failure_ = what;
    changed_.notify_all();
  };
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r >= 0) {
    // The object is registered before the name is requested, so whoever finds the name owned also
    // finds Notify there.
    r = sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                 kVtable, this);
  }
  // Without flags the request fails if another connection already owns the name.
  if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.Notifications", 0);
  if (r < 0) {
    fail("the notification service did not come up on the test bus");
    if (bus != nullptr) sd_bus_flush_close_unref(bus);
    return;
  }
  {
    std::lock_guard lock(mu_);
    ready_ = true;
    changed_.notify_all();
  }
  // The wait below lasts at most 50 ms, so a set stop_ is noticed soon even on a silent bus.
  while (!stop_) {
    r = sd_bus_process(bus, nullptr);
    if (r < 0) break;
    // A positive result means something was handled and more may be queued, so it processes again
    // before waiting.
    if (r > 0) continue;
    (void)sd_bus_wait(bus, 50'000);
  }
  sd_bus_slot_unref(slot);
  sd_bus_flush_close_unref(bus);
}

// The id is the list's new length: 1 for the first call, 2 for the second, never 0.
std::uint32_t NotificationService::record(Shown shown) {
  std::lock_guard lock(mu_);
  shown_.push_back(std::move(shown));
  changed_.notify_all();
  return static_cast<std::uint32_t>(shown_.size());
}

// Returns a copy, since the bus thread may grow the list once the lock is released.
std::vector<Shown> NotificationService::shown() const {
  std::lock_guard lock(mu_);
  return shown_;
}

bool NotificationService::wait_for(std::size_t count) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return shown_.size() >= count; });
}

}  // namespace notifications::testing
