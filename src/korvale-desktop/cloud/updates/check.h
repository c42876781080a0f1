#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "signing/signing.h"
#include "korvale-desktop/cloud/updates/state.h"

// The update check: fetches the signed manifest of this build's channel,
// refuses one older than a manifest already seen, and leaves the result in
// checked() and the offer in offer(). The thread "update-check" checks at
// start, every six hours, and whenever it is woken.
namespace korvale_desktop::cloud::updates {

// The channel checked: the organisation's policy's, else the managed
// policy's, else the one start-up read.
std::string channel(const Updates& updates);

struct CheckPlace {
  std::string address;  // the update server's base address
  std::filesystem::path state_root;
  std::string desktop_id;
};

// One check, to the end: the result is also stored in checked().
updater::Checked check_once(Updates& updates, const CheckPlace& place, const signing::Keyring& keyring);

// Starts the thread, which `updates` keeps and ends; its wake sender
// replaces wake_sender(). A thread that cannot be started is logged
// ("update checks not started"). Documents open with the build's keyring;
// tests hand their own.
void start(Updates& updates, CheckPlace place, WakeChannel wake,
           signing::Keyring keyring = signing::Keyring::built_in());

}  // namespace korvale_desktop::cloud::updates
