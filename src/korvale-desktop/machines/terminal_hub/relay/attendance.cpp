// The layers this desktop attends, as the host's relayer hears of them: a
// change is told on a thread of the connection, which sends how the layer
// stands when it takes it (so that tells never arrive out of order), and
// the relayer's stamp questions are answered on another, each by the
// stamps the layer is attended with.
#include "diag/logging.h"
#include "host_client/host_client.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "platform/sys/thread_set.h"
#include "platform/sys/time.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace stamp = bridge_core::relay::stamp;
namespace answer = host_wire::relay::stamp_answer;

host_wire::relay::StampAnswer answer_of(const bridge_core::relay::Stamp& given) {
  if (const auto* text = std::get_if<stamp::Text>(&given)) return answer::Line{text->text};
  if (std::holds_alternative<stamp::Hold>(given)) return answer::Hold{};
  return answer::Plain{};
}

void tell(Inner& inner, const host_wire::bridge::LayerKey& layer) {
  if (const auto tells = inner.attend_tells.copy()) (void)tells->try_send(layer);
}

void tell_attendance(std::shared_ptr<sys::Channel<host_wire::bridge::LayerKey>> tells, std::shared_ptr<Inner> inner,
                     std::shared_ptr<HostClient> client, std::uint64_t generation) {
  using namespace std::chrono_literals;
  for (;;) {
    // Looked up now and then: the connection may have ended, or the hub stopped.
    sys::RecvStatus status = sys::RecvStatus::Ok;
    auto layer = tells->recv_for(500ms, &status);
    if (inner->generation.load() != generation || status == sys::RecvStatus::Closed) return;
    if (!layer) {
      if (sys::stop_within(inner->connection_threads->stop_fd(), 0ms)) return;
      continue;
    }
    std::optional<bool> stamps = inner->attended.with([&](const auto& attended) -> std::optional<bool> {
      const auto found = attended.find(*layer);
      if (found == attended.end()) return std::nullopt;
      return found->second != nullptr;
    });
    if (auto told = client->relay_attend(*layer, stamps.has_value(), stamps.value_or(false)); !told) {
      if (told.error().kind() == ClientError::Kind::Closed) return;
      diag::debug(kLog, "attendance not told", {{"error", told.error().text()}});
    }
  }
}

void answer_stamps(host_client::Receiver<host_wire::body::StampAsk> asks, std::shared_ptr<Inner> inner,
                   std::shared_ptr<HostClient> client, std::uint64_t generation) {
  while (auto ask = asks.recv()) {
    if (inner->generation.load() != generation) return;
    const auto stamps = inner->attended.with([&](const auto& attended) -> std::shared_ptr<bridge_core::relay::Stamper> {
      const auto found = attended.find(ask->layer);
      return found == attended.end() ? nullptr : found->second;
    });
    // A layer no longer attended with stamps goes unstamped.
    const host_wire::relay::StampAnswer given =
        stamps ? answer_of(stamps->stamp(ask->item, ask->from, ask->to, sys::now_ms())) : answer::Plain{};
    if (auto sent = client->stamp_given(ask->ask, given); !sent) {
      if (sent.error().kind() == ClientError::Kind::Closed) return;
      diag::debug(kLog, "stamp not given", {{"error", sent.error().text()}});
    }
  }
}

}  // namespace

void CanvasNews::attend(const host_wire::bridge::LayerKey& layer,
                        std::shared_ptr<bridge_core::relay::Stamper> stamps) const {
  const bool changed = inner_->attended.with([&](auto& attended) {
    const auto found = attended.find(layer);
    const bool news = found == attended.end() || (found->second != nullptr) != (stamps != nullptr);
    attended.insert_or_assign(layer, std::move(stamps));
    return news;
  });
  if (changed) tell(*inner_, layer);
}

void CanvasNews::leave(const host_wire::bridge::LayerKey& layer) const {
  if (inner_->attended.with([&](auto& attended) { return attended.erase(layer) > 0; })) tell(*inner_, layer);
}

void CanvasNews::look_again(const host_wire::bridge::LayerKey& layer) const {
  if (inner_->attended.with([&](const auto& attended) { return attended.contains(layer); })) tell(*inner_, layer);
}

void CanvasNews::attend_again(const std::shared_ptr<HostClient>& client, std::uint64_t generation) const {
  if (const auto previous = inner_->attend_tells.copy()) previous->close();
  inner_->attend_tells.set(nullptr);
  if (!client->has_capability("relay_attend")) return;
  // Both threads before the first tell: no question of the host's is missed.
  auto asks = client->stamp_asks();
  auto tells = std::make_shared<sys::Channel<host_wire::bridge::LayerKey>>();
  auto& threads = *inner_->connection_threads;
  (void)threads.spawn("korvale-stamp-asks", [asks = std::move(asks), inner = inner_, client, generation]() mutable {
    answer_stamps(std::move(asks), std::move(inner), std::move(client), generation);
  });
  (void)threads.spawn("korvale-attending", [tells, inner = inner_, client, generation]() mutable {
    tell_attendance(std::move(tells), std::move(inner), std::move(client), generation);
  });
  inner_->attend_tells.set(tells);
  for (const auto& layer : inner_->attended.with([](const auto& attended) {
         std::vector<host_wire::bridge::LayerKey> layers;
         for (const auto& [key, stamps] : attended) layers.push_back(key);
         return layers;
       })) {
    (void)tells->try_send(layer);
  }
}

}  // namespace korvale_desktop::machines::terminal_hub
