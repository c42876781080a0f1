/*
 * Asks the update server for the channel's signed manifest, decides whether it offers anything to
 * this build, and publishes the answer through Updates. The thread from start runs check_once in a
 * loop, sleeping on the wake channel in between. A check goes from fetching through opening the
 * signed document to the decision, and the first step that fails supplies the message. The highest
 * serial seen is kept on disk and handed to the next decision, so it outlasts a restart.
 */
#include "korvale-desktop/cloud/updates/check.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "account/addresses.h"
#include "account/client.h"
#include "build_info/build_info.h"
#include "diag/logging.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::cloud::updates {
namespace {

constexpr std::string_view kLog = "updates";
constexpr auto kEvery = std::chrono::hours(6);

constexpr std::string_view kArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#else
    "unknown";
#endif

// The highest serial accepted so far; 0 when none was kept.
std::uint64_t kept_serial(const std::filesystem::path& root) {
  // The whole trimmed line must be a number that fits 64 bits: "42" gives 42, while "42x", an
  // empty line or an overflow gives 0.
  std::ifstream in(root / kSerialFile);
  std::string text;
  if (!in || !std::getline(in, text)) return 0;
  const std::string_view t = text::trim(text);
  std::uint64_t n = 0;
  auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), n);
  return error == std::errc() && end == t.data() + t.size() ? n : 0;
}

updater::Checked failed(std::string message) { return {updater::Outcome::Failed, {}, std::move(message)}; }

}  // namespace

std::string channel(const Updates& updates) {
  // A channel an organisation or this computer's administrator chose holds
  // over the person's own.
  const entitlement::Effective policy = updates.policy();
  // The order is the precedence: org is looked at before managed. An empty channel name counts as
  // none chosen and lets the next one speak.
  for (const auto* chosen : {&policy.org, &policy.managed}) {
    if (*chosen && (*chosen)->update_channel && !(*chosen)->update_channel->empty()) return *(*chosen)->update_channel;
  }
  return updates.own_channel();
}

updater::Checked check_once(Updates& updates, const CheckPlace& place, const signing::Keyring& keyring) {
  const auto client = account::Client::with_redirects(place.address, build_info::version(), 10);
  const std::string path = fmt::format("/{}.sig", account::path_segment(channel(updates)));
  updater::Checked result;
  std::optional<Offer> offered;
  if (auto text = client.document(path); !text) {
    result = failed(text.error().message());
  } else if (auto manifest = updater::open_manifest(*text, keyring); !manifest) {
    result = failed(manifest.error().text());
  } else {
    // Read before the decision and used again after it, so both compare with the same number.
    const std::uint64_t kept = kept_serial(place.state_root);
    auto decision = updater::decide(*manifest, {.running = build_info::version(),
                                                .desktop_id = place.desktop_id,
                                                .arch = kArch,
                                                .kept_serial = kept});
    result = decision.checked;
    offered = std::move(decision.offer);
    // The file only ever moves up: with 41 kept, an accepted serial 42 is written and an accepted
    // 41 leaves it alone. A failed write costs a warning, not the check.
    if (result.outcome != updater::Outcome::Failed && manifest->serial > kept) {
      if (auto kept_now = sys::write_private(place.state_root / kSerialFile, fmt::format("{}\n", manifest->serial));
          !kept_now) {
        diag::warn(kLog, "update serial not kept", {{"error", kept_now.error().text()}});
      }
    }
    // An older document says nothing about what is on offer now.
    if (result.outcome != updater::Outcome::Failed) updates.set_offer(offered);
  }
  // Stored for failures too, and before the views are woken, so that they find the new result.
  updates.set_checked(result);
  updates.wake_views();  // the sidebar shows the offer
  return result;
}

void start(Updates& updates, CheckPlace place, WakeChannel wake, signing::Keyring keyring) {
  const bool started = updates.start_thread(
      wake, [&updates, place = std::move(place), keyring = std::move(keyring)](const WakeChannel& woken) {
        // The first check runs at once. A wake or the end of the six hours both lead to another;
        // only a closed channel ends the loop, which is how the Updates destructor stops the
        // thread that borrows it.
        while (true) {
          check_once(updates, place, keyring);
          sys::RecvStatus status = sys::RecvStatus::Ok;
          woken->recv_for(kEvery, &status);
          if (status == sys::RecvStatus::Closed) return;
        }
      });
  if (!started) {
    diag::warn(kLog, "update checks not started", {{"error", "the thread could not be started"}});
    return;
  }
  // The sender is published only once the thread runs, so nobody gets a channel without a
  // listener.
  updates.set_wake_sender(std::move(wake));
}

}  // namespace korvale_desktop::cloud::updates
