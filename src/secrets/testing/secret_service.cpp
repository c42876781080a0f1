/*
 * Runs a private dbus-daemon and, on request, gnome-keyring-daemon for tests, and looks at the
 * keyring from outside through secret-tool and direct D-Bus calls. The constructor must bring the
 * bus up first, since the keychain and the tools are given its address in their environment. A
 * spawned daemon is not ready at once, so each start polls for a visible sign: the socket taking
 * connections, or the Secret Service name having an owner.
 */
#include "secrets/testing/secret_service.h"

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/sys/fd.h"

namespace secrets::testing {
namespace {

// Looks through PATH as a shell would, for an entry this process may execute; with PATH unset it
// tries /usr/bin and /bin.
bool have_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // For "a:bc" the starts are 0 and 2; the last entry ends at the string's size, which moves the
  // start past it and ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (::access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Opens a connection of its own, not GLib's shared one, so it can be closed after each use. The
// bus flag makes GDBus send the Hello a message bus expects first. Gives null on failure;
// otherwise the caller hands the result to disconnect().
GDBusConnection* connect(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

void disconnect(GDBusConnection* bus) {
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  // Closing does not give up the reference, so that is a step of its own.
  g_object_unref(bus);
}

// Asks the bus daemon itself, which answers whether or not a keychain is running. No connection,
// or no reply within 5 s, counts as no owner, so callers can simply poll.
bool secret_service_on(const std::string& address) {
  GDBusConnection* bus = connect(address);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  bool owned = false;
  if (reply != nullptr) {
    // The "b" format writes a gboolean, which is wider than a C++ bool, so the value needs a
    // variable of that type.
    gboolean value = FALSE;
    g_variant_get(reply, "(b)", &value);
    owned = value != FALSE;
    g_variant_unref(reply);
  }
  disconnect(bus);
  return owned;
}

}  // namespace

bool SecretService::available() {
  return have_program("dbus-daemon") && have_program("gnome-keyring-daemon") && have_program("secret-tool");
}

// Uses dir_, which is declared before bus_address_ and so already exists here.
SecretService::SecretService() : bus_address_("unix:path=" + (dir_ / "bus").string()) {
  std::filesystem::create_directories(dir_ / "home");
  std::filesystem::create_directories(dir_ / "data");
  std::filesystem::create_directories(dir_ / "run");
  // The XDG rules want a runtime directory that only its owner can use.
  std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
  test_support::write_file(dir_ / "bus.conf",
                           "<busconfig><type>session</type><listen>" + bus_address_ +
                               "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                               "<allow own=\"*\"/></policy></busconfig>\n");
  // Without forking, the daemon stays the process that was spawned, so the child handle kept in
  // bus_ refers to the daemon itself.
  sys::Command command{.program = "dbus-daemon", .args = {"--nofork", "--config-file=" + (dir_ / "bus.conf").string()}};
  command.stdout_mode = sys::OutputMode::Null;
  auto started = sys::Child::spawn(command);
  if (!started) throw std::runtime_error("dbus-daemon did not start");
  bus_.emplace(std::move(*started));
  if (!test_support::wait_until([&] { return test_support::unix_socket_accepts(dir_ / "bus"); })) {
    throw std::runtime_error("dbus-daemon does not take connections");
  }
  // Comes last, so a constructor that throws earlier leaves the process's environment as it was.
  env_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_address_);
}

// Members go in reverse order of declaration: the environment setting, the keychain, the bus, then
// the directory that both daemons use.
SecretService::~SecretService() = default;

void SecretService::start_keychain() {
  // The daemon stays in the foreground for the same reason as the bus, and --unlock makes it read
  // the keyring's password from stdin.
  sys::Command command{.program = "gnome-keyring-daemon", .args = {"--foreground", "--unlock", "--components=secrets"}};
  command.env = {{"HOME", (dir_ / "home").string()},
                 {"XDG_DATA_HOME", (dir_ / "data").string()},
                 {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                 {"DBUS_SESSION_BUS_ADDRESS", bus_address_}};
  command.stdin_mode = sys::StdinMode::Pipe;
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = sys::OutputMode::Null;
  auto started = sys::Child::spawn(command);
  if (!started) throw std::runtime_error("gnome-keyring-daemon did not start");
  keychain_.emplace(std::move(*started));
  {
    // The descriptor lives only in this block, so it is gone before the wait below: the daemon
    // reads the password up to the end of its input.
    sys::Fd password = keychain_->take_stdin();
    const std::string text = "test password";
    if (::write(password.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw std::runtime_error("the password was not handed over");
    }
  }
  if (!test_support::wait_until([&] { return secret_service_on(bus_address_); })) {
    throw std::runtime_error("gnome-keyring-daemon did not take the Secret Service name");
  }
}

void SecretService::stop_keychain() {
  // Stopping a keychain that is not running does nothing.
  if (!keychain_) return;
  keychain_.reset();  // the child is ended and reaped
  // The bus frees the name only once it notices the lost connection, so a new daemon started
  // without this wait could find the name still taken.
  if (!test_support::wait_until([&] { return !secret_service_on(bus_address_); })) {
    throw std::runtime_error("the Secret Service name stayed taken");
  }
}

std::optional<std::string> SecretService::lookup(const std::string& username) const {
  sys::Command command{.program = "secret-tool", .args = {"lookup", "service", "korvale", "username", username}};
  command.env = {{"DBUS_SESSION_BUS_ADDRESS", bus_address_}};
  command.timeout = std::chrono::seconds(20);
  auto output = sys::run(command);
  // A missing item, a failed tool and a time-out all come back as no value.
  if (!output || !output->status.success()) return std::nullopt;
  return output->stdout_data;
}

bool SecretService::store(const std::string& username, const std::string& secret) const {
  sys::Command command{.program = "secret-tool",
                       .args = {"store", "--label=korvale", "service", "korvale", "username", username}};
  command.env = {{"DBUS_SESSION_BUS_ADDRESS", bus_address_}};
  command.stdin_mode = sys::StdinMode::Pipe;
  // The secret goes in through stdin, where secret-tool reads it, and so stays out of the argument
  // list that other processes can see.
  command.stdin_data = secret;
  command.timeout = std::chrono::seconds(20);
  auto output = sys::run(command);
  return output && output->status.success();
}

bool SecretService::lock_default() {
  GDBusConnection* bus = connect(bus_address_);
  if (bus == nullptr) return false;
  // The "^ao" format takes a null-terminated array of strings, hence the last entry.
  const gchar* paths[] = {"/org/freedesktop/secrets/collection/login", nullptr};
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                "org.freedesktop.Secret.Service", "Lock",
                                                g_variant_new("(^ao)", paths), G_VARIANT_TYPE("(aoo)"),
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  // An error or no answer within 10 s gives a null reply, and so false.
  const bool locked = reply != nullptr;
  if (reply != nullptr) g_variant_unref(reply);
  disconnect(bus);
  return locked;
}

}  // namespace secrets::testing
