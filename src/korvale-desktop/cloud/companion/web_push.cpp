// Web pushes of needs-you items that appeared while a paired device was
// away: picked under the companion lock, each delivered on a thread of its
// own that reports back only through the shared list of gone endpoints.
#include <set>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/cloud/companion/tick.h"
#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::cloud::companion {
namespace {

constexpr std::string_view kLog = "korvale_desktop::cloud::companion";
constexpr size_t kMaxBody = 300;

struct Payload {
  std::string title;
  std::string body;
  std::string tag;
};

// A kind outside these three, a new one included, falls through to the bell wording.
std::string_view kind_words(std::string_view kind) {
  if (kind == "approval") return "needs approval";
  if (kind == "input") return "needs input";
  if (kind == "error") return "failed";
  return "rang the bell";
}

using Key = std::pair<std::string, uint64_t>;

// Runs on a "web-push" thread with copies of all it needs, so it never takes the companion lock.
// An endpoint reported gone is put on the shared list, and a later tick drops the subscriptions
// that name it. Other failures are logged and not tried again, as the item was marked seen before
// the thread started.
void deliver(companion_client::push::Subscription subscription, std::string payload, companion_client::push::VapidKey key,
             std::shared_ptr<Gone> gone, companion_client::push::Transport transport) {
  const uint64_t now_s = companion_client::now_ms() / 1000;
  auto sent = companion_client::push::send(subscription, payload, key, kVapidContact, now_s, transport);
  if (sent) return;
  if (sent.error().kind() == companion_client::push::PushError::Kind::Gone) {
    std::lock_guard lock(gone->mutex);
    gone->endpoints.push_back(subscription.endpoint);
    return;
  }
  diag::warn(kLog, "web push not sent", {{"error", sent.error().text()}});
}

}  // namespace
}  // namespace korvale_desktop::cloud::companion

// A specialization has to stand in a namespace that encloses json, which is why the companion
// namespace is closed here and opened again below. It must also come before push_payload, whose
// json::write call uses it.
template <>
struct json::Describe<korvale_desktop::cloud::companion::Payload> {
  using T = korvale_desktop::cloud::companion::Payload;
  static constexpr auto record = json::record<T>("Payload", json::field("title", &T::title),
                                                 json::field("body", &T::body), json::field("tag", &T::tag));
};

namespace korvale_desktop::cloud::companion {

// An item of agent "build" with kind "error" is titled "build failed".
std::string push_payload(const companion_wire::NeedsYou& item) {
  return json::write(Payload{fmt::format("{} {}", item.agent, kind_words(item.kind)),
                             std::string(text::first_chars(item.reason, kMaxBody)), item.item});
}

void push_new_items(Companion& c, const std::vector<companion_wire::NeedsYou>& needs_you) {
  std::set<Key> waiting;
  for (const auto& item : needs_you) waiting.emplace(item.item, item.since_ms);
  // Forgetting keys that no longer wait keeps the set no larger than the current list. It also
  // lets an item that went away and came back count as new, as does one with another since_ms.
  std::erase_if(c.seen, [&](const Key& key) { return !waiting.contains(key); });
  std::vector<const companion_wire::NeedsYou*> fresh;
  for (const auto& item : needs_you) {
    if (!c.seen.contains({item.item, item.since_ms})) fresh.push_back(&item);
  }
  if (fresh.empty()) return;
  std::vector<companion_client::push::Subscription> targets;
  for (const Live& l : c.lives) {
    // Away means no device of the pairing is online; a pairing with one online gets the item in
    // its state message instead.
    if (l.peers == 0 && l.meta.push) targets.push_back(*l.meta.push);
  }
  if (!c.vapid && !targets.empty()) {
    c.vapid_wanted = true;  // they wait, unseen, for the key
    return;
  }
  // Without targets the items are marked seen all the same, so a device that leaves later is not
  // pushed what was already waiting.
  for (const auto* item : fresh) c.seen.emplace(item->item, item->since_ms);
  if (!c.vapid) return;
  for (const auto* item : fresh) {
    const std::string payload = push_payload(*item);
    // One thread per item and target: two new items and three away pairings start six.
    for (const auto& target : targets) {
      // A thread that cannot start is given up: the item stays seen.
      (void)c.threads.spawn("web-push", [target, payload, key = *c.vapid, gone = c.gone, transport = c.options.push] {
        deliver(target, payload, key, gone, transport);
      });
    }
  }
}

}  // namespace korvale_desktop::cloud::companion
