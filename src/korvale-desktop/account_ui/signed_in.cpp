/*
 * Turns the keychain's answer into a small code, keeps the last refused session in a mutex-guarded
 * slot until a caller takes it, and picks this computer's name from its environment.
 */
#include "korvale-desktop/account_ui/signed_in.h"

#include <mutex>
#include <utility>

#include "platform/text/utf8.h"

namespace korvale_desktop::account_ui {

std::atomic<std::uint8_t> SIGNED_IN{0};

namespace {
// Held in memory only, like every session this process reads.
std::mutex g_refused_mutex;
std::optional<std::string> g_refused;
}  // namespace

void session_refused(std::string_view session) {
  std::lock_guard lock(g_refused_mutex);
  g_refused = std::string(session);
}

// Empties the slot under the lock, so one refusal reaches one caller; the next call gets nullopt
// until another is noted.
std::optional<std::string> take_refused() {
  std::lock_guard lock(g_refused_mutex);
  return std::exchange(g_refused, std::nullopt);
}

void note_refusal(const account::AccountError& error, std::string_view session) {
  if (error.kind == account::AccountError::Kind::NotSignedIn) session_refused(session);
}

// These codes are not SIGNED_IN's: 2 there means signed in, here a locked store or a failed read.
std::uint8_t read_signed_in(account::Account& account) {
  if (account.store().locked()) return 2;
  std::expected<std::optional<std::string>, account::AccountError> stored;
  {
    auto guard = account.lock();
    stored = account.store().get();
  }
  if (!stored) return 2;
  return stored->has_value() ? 1 : 0;
}

std::string device_name(const std::function<const char*(const char* name)>& lookup) {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    const char* value = lookup(name);
    if (value != nullptr && text::is_valid_utf8(value)) return value;
  }
  return "This computer";
}

}  // namespace korvale_desktop::account_ui
