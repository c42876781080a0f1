#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "host_wire/codec_error.h"
#include "host_wire/errors.h"
#include "platform/sys/error.h"

// Why an operation of the host client failed: one kind per cause, each with
// a fixed text that the desktop shows as it stands.
namespace host_client::client {

class ClientError {
 public:
  enum class Kind : std::uint8_t {
    Connect,           // "could not connect to korvaled at {address}: {error}"
    Protocol,          // "protocol error: {text}" (also the host's error answer, its code kept)
    Busy,              // "protocol error: {text}" (the far side's service runs but does not answer)
    Host,              // "{text}"
    Refused,           // "korvaled refused the attachment: {reason}"
    Timeout,           // "timed out waiting for korvaled"
    HandshakeStuck,    // "korvaled hasn't answered an earlier connection yet"
    Closed,            // "connection closed"
    NoDaemon,          // "no Korvale service runs there"
    RelayUnsupported,  // "the Korvale server there is too old to relay while Korvale is closed"
    Codec,             // "i/o: {codec error}"
    Unsupported,       // "protocol error: {sentence}" (this korvaled does not do that: it lacks the capability)
  };

  static ClientError connect(std::string address, sys::Error error);
  static ClientError protocol(std::string text) { return ClientError(Kind::Protocol, std::move(text)); }
  // The host answered with an error: shown as `shown` (its text form, or its
  // message alone where the request's own words come first), the code kept
  // for callers that act on it.
  static ClientError answered(host_wire::StructuredError error, std::string shown);
  static ClientError busy(std::string text) { return ClientError(Kind::Busy, std::move(text)); }
  static ClientError host(std::string text) { return ClientError(Kind::Host, std::move(text)); }
  static ClientError refused(std::string reason) { return ClientError(Kind::Refused, std::move(reason)); }
  static ClientError timeout() { return ClientError(Kind::Timeout); }
  static ClientError handshake_stuck(std::chrono::nanoseconds waited);
  static ClientError closed() { return ClientError(Kind::Closed); }
  static ClientError no_daemon() { return ClientError(Kind::NoDaemon); }
  static ClientError relay_unsupported() { return ClientError(Kind::RelayUnsupported); }
  static ClientError codec(host_wire::codec::CodecError error);
  // Asked nothing: the host lacks the capability the request needs.
  static ClientError unsupported(std::string sentence) { return ClientError(Kind::Unsupported, std::move(sentence)); }

  Kind kind() const { return kind_; }
  // Protocol, Busy, Host, Refused, Unsupported: the text; Connect: the address.
  const std::string& detail() const { return detail_; }
  const sys::Error& io_error() const { return io_; }                                         // Connect
  std::chrono::nanoseconds waited() const { return waited_; }                                // HandshakeStuck
  const std::optional<host_wire::codec::CodecError>& codec_error() const { return codec_; }  // Codec
  // The host's error answer as received; nothing when the failure is not one.
  const std::optional<host_wire::StructuredError>& host_error() const { return answer_; }
  // A link to another machine failed after the machine took its login (ssh
  // said so, or the far program spoke): whatever its words, the way there
  // was open.
  bool after_login() const { return after_login_; }
  ClientError& mark_after_login() {
    after_login_ = true;
    return *this;
  }

  // The fixed text shown to people.
  std::string text() const;
  // The kind and its content: "Protocol(\"...\")", "HandshakeStuck { waited: 15s }", "Closed".
  std::string debug_text() const;

 private:
  explicit ClientError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
  sys::Error io_;
  std::chrono::nanoseconds waited_{0};
  std::optional<host_wire::codec::CodecError> codec_;
  std::optional<host_wire::StructuredError> answer_;
  bool after_login_ = false;
};

}  // namespace host_client::client
