/*
 * Builds the ClientError kinds that carry more than a text, and renders every kind in two ways:
 * text() as a sentence for people, debug_text() with the kind's name. Both switch on kind_, which
 * also decides which of the other members mean anything. A new kind needs a case in both, or it
 * comes out as an empty string.
 */
#include "host_client/client_error.h"

#include <fmt/format.h>

#include "host_client/duration_text.h"
#include "platform/json/json.h"

namespace host_client::client {

ClientError ClientError::connect(std::string address, sys::Error error) {
  ClientError e(Kind::Connect, std::move(address));
  e.io_ = std::move(error);
  return e;
}

// Shares Kind::Protocol with protocol(); what sets it apart is that host_error() holds a value.
ClientError ClientError::answered(host_wire::StructuredError error, std::string shown) {
  ClientError e(Kind::Protocol, std::move(shown));
  e.answer_ = std::move(error);
  return e;
}

// The wait appears in debug_text() but not in text().
ClientError ClientError::handshake_stuck(std::chrono::nanoseconds waited) {
  ClientError e(Kind::HandshakeStuck);
  e.waited_ = waited;
  return e;
}

ClientError ClientError::codec(host_wire::codec::CodecError error) {
  ClientError e(Kind::Codec);
  e.codec_ = std::move(error);
  return e;
}

// Protocol, Busy and Unsupported read alike: busy("x") gives "protocol error: x". Code that must
// tell them apart has to ask kind().
std::string ClientError::text() const {
  switch (kind_) {
    case Kind::Connect:
      return fmt::format("could not connect to korvaled at {}: {}", detail_, io_.text());
    case Kind::Protocol:
    case Kind::Busy:
    case Kind::Unsupported:
      return "protocol error: " + detail_;
    case Kind::Host:
      return detail_;
    case Kind::Refused:
      return "korvaled refused the attachment: " + detail_;
    case Kind::Timeout:
      return "timed out waiting for korvaled";
    case Kind::HandshakeStuck:
      return "korvaled hasn't answered an earlier connection yet";
    case Kind::Closed:
      return "connection closed";
    case Kind::NoDaemon:
      return "no Korvale service runs there";
    case Kind::RelayUnsupported:
      return "the Korvale server there is too old to relay while Korvale is closed";
    case Kind::Codec:
      return "i/o: " + (codec_ ? codec_->text() : std::string());
  }
  return {};
}

std::string ClientError::debug_text() const {
  // Writing the text as a JSON string escapes quotes and line breaks, so the content cannot be
  // mistaken for the form around it: a"b becomes "a\"b".
  auto quoted = [](const std::string& text) { return json::write(text); };
  switch (kind_) {
    case Kind::Connect:
      return fmt::format("Connect({}, {})", quoted(detail_), quoted(io_.text()));
    case Kind::Protocol:
      return "Protocol(" + quoted(detail_) + ")";
    case Kind::Busy:
      return "Busy(" + quoted(detail_) + ")";
    case Kind::Host:
      return "Host(" + quoted(detail_) + ")";
    case Kind::Refused:
      return "Refused(" + quoted(detail_) + ")";
    case Kind::Timeout:
      return "Timeout";
    case Kind::HandshakeStuck:
      return "HandshakeStuck { waited: " + compact_duration(waited_) + " }";
    case Kind::Closed:
      return "Closed";
    case Kind::NoDaemon:
      return "NoDaemon";
    case Kind::RelayUnsupported:
      return "RelayUnsupported";
    case Kind::Codec:
      return "Codec(" + (codec_ ? codec_->debug_text() : std::string()) + ")";
    case Kind::Unsupported:
      return "Unsupported(" + quoted(detail_) + ")";
  }
  return {};
}

}  // namespace host_client::client
