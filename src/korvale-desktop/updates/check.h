#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "signing/signing.h"
#include "korvale-desktop/updates/state.h"

// The update check: fetches the signed manifest of this build's channel,
// refuses one older than a manifest already seen, and leaves the result in
// checked() and the offer in offer(). The thread "update-check" checks at
// start, every six hours, and whenever it is woken.
namespace korvale_desktop::updates {

// KORVALE_CHANNEL as start-up read it; "stable" when unset or empty.
void set_channel(std::optional<std::string> channel);
// The channel checked: the organisation's policy's, else the managed
// policy's, else the one set above.
std::string channel();

struct CheckPlace {
  std::string address;  // the update server's base address
  std::filesystem::path state_root;
  std::string desktop_id;
};

// One check, to the end: the result is also stored in checked().
updater::Checked check_once(const CheckPlace& place, const signing::Keyring& keyring);

// Starts the thread; its wake sender replaces wake_sender(). A thread that
// cannot be started is logged ("update checks not started"). Documents open
// with the build's keyring; tests hand their own.
void start(CheckPlace place, WakeChannel wake, signing::Keyring keyring = signing::Keyring::built_in());

}  // namespace korvale_desktop::updates
