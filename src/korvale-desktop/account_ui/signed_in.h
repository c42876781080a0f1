// Whether this desktop is signed in, as the keychain last said, for the
// threads that must know (settings sync): 0 the keychain has not said, 1
// signed out, 2 signed in. Atomic: written on the UI thread, read anywhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "account/session.h"

namespace korvale_desktop::account_ui {

extern std::atomic<std::uint8_t> SIGNED_IN;

// On a background thread: 0 no session stored, 1 a session is stored, 2 the
// keychain cannot say. The session's text never leaves this function.
std::uint8_t read_signed_in(account::Account& account);

// The name this computer registers under at sign-in: COMPUTERNAME, else
// HOSTNAME (each when set and UTF-8, even empty), else "This computer".
std::string device_name(const std::function<const char*(const char* name)>& lookup);

}  // namespace korvale_desktop::account_ui
