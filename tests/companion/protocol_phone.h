#pragma once

// A phone as someone would write it from the companion protocol alone (the
// companion wire's README): its own WebSocket client, relay operations, key and
// channel derivation, sealing and envelopes, in nlohmann JSON over OpenSSL
// and Boost.Beast, none of the product's relay code. Its messages are the
// protocol's base form: approve and deny name only "item", and the
// members of what it writes come in whatever order its JSON library keeps.
//
//   ProtocolPhone phone(relay.url(), pairing_code, ca.ca_file);
//   phone.send({{"type", "approve"}, {"item", "main:3"}});
//   wait_until([&] { return !phone.of_type("notice").empty(); });
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace companion_standin {

class ProtocolPhone {
 public:
  // Connects to the relay at `url` ("wss://127.0.0.1:<port>/v1/relay"),
  // trusting `ca_file`, and joins the channel of the pairing code. With a
  // `sender`, every envelope names it (the README's optional member).
  ProtocolPhone(const std::string& url, const std::string& pairing_code, const std::string& ca_file,
                std::optional<std::string> sender = std::nullopt);
  ~ProtocolPhone();
  ProtocolPhone(const ProtocolPhone&) = delete;
  ProtocolPhone& operator=(const ProtocolPhone&) = delete;

  // The relay answered its join with a presence report.
  bool joined() const;
  // What went wrong with the connection, if anything.
  std::optional<std::string> failure() const;

  // Seals `message` ({"type": ...}) in an envelope with a new UUID, or
  // `id`, stamped now by this clock, or `at_ms`, and sends it.
  void send(const nlohmann::json& message, std::optional<uint64_t> at_ms = std::nullopt,
            std::optional<std::string> id = std::nullopt);
  // Sends the relay operation text as it stands (a frame sent again, say).
  void send_raw(const std::string& op_text);
  // The sealed frames this phone sent, in order.
  std::vector<std::string> frames_sent() const;

  // The messages the desktop sent that opened, in order, and their times;
  // with a `sender`, those for another device ("to" naming another) left out.
  std::vector<nlohmann::json> received() const;
  std::vector<nlohmann::json> of_type(std::string_view type) const;
  // Frames that did not open or did not hold an envelope.
  size_t unreadable() const;

  // The pairing's derived values, as the phone computes them.
  std::string channel() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// A random version-4 UUID, lower case and hyphenated.
std::string random_uuid();

}  // namespace companion_standin
