#pragma once

// A paired phone as the tests play it: its own relay client on the
// pairing's channel, with the same sealing code and the companion role. It
// keeps what the desktop sent it; dropping it leaves the channel, as a phone
// that goes away does.
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "companion_client/client.h"
#include "companion_wire/message.h"

namespace companion_standin {

class Device {
 public:
  Device(const std::string& url, const companion_client::seal::Pairing& pairing, const std::string& ca_file)
      : client_(companion_client::CloudRelayClient::start(
            url, pairing, companion_wire::Role::companion,
            [this](companion_client::CloudRelayEvent e) { take(std::move(e)); }, {.ca_file = ca_file})) {}

  void send(companion_wire::Message message) { client_.send(std::move(message)); }

  // The messages the desktop sent it, in order.
  std::vector<companion_wire::Message> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  bool joined() {
    std::lock_guard lock(mutex_);
    return joined_;
  }
  template <typename K>
  std::vector<K> of_kind() {
    std::vector<K> out;
    for (const auto& m : messages()) {
      if (const auto* k = m.get_if<K>()) out.push_back(*k);
    }
    return out;
  }

 private:
  void take(companion_client::CloudRelayEvent e) {
    std::lock_guard lock(mutex_);
    if (std::holds_alternative<companion_client::CloudRelayEvent::Connected>(e.value)) joined_ = true;
    if (auto* m = std::get_if<companion_client::CloudRelayEvent::Message>(&e.value)) messages_.push_back(m->message);
  }
  std::mutex mutex_;
  std::vector<companion_wire::Message> messages_;
  bool joined_ = false;
  companion_client::CloudRelayClient client_;  // last: its thread stops before the lists go
};

}  // namespace companion_standin
