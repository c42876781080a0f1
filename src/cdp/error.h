#pragma once

#include <expected>
#include <string>
#include <string_view>

// The one failure value of the DevTools client. The kind matters beyond its
// text: the portal hub turns a missing element, a refused request and every
// other failure into three different portal errors.
namespace cdp {

struct CdpError {
  enum class Kind {
    NoBrowser,   // no browser program was found
    Launch,      // the browser could not be started or exited
    Connection,  // an I/O error on the pipe, a closed page or browser
    Protocol,    // an unusable answer or a DevTools error reply
    Script,      // a page script failed
    NoElement,   // an element address found nothing
    Refused,     // a request the page cannot take
    Timeout,     // a wait ran out; the text names what was waited for
    Unloaded,    // a page did not finish loading in time (the connection is fine)
  };

  Kind kind = Kind::Protocol;
  std::string text;  // unused for NoBrowser

  static CdpError no_browser() { return {Kind::NoBrowser, {}}; }
  static CdpError launch(std::string text) { return {Kind::Launch, std::move(text)}; }
  static CdpError connection(std::string text) { return {Kind::Connection, std::move(text)}; }
  static CdpError protocol(std::string text) { return {Kind::Protocol, std::move(text)}; }
  static CdpError script(std::string text) { return {Kind::Script, std::move(text)}; }
  static CdpError no_element(std::string text) { return {Kind::NoElement, std::move(text)}; }
  static CdpError refused(std::string text) { return {Kind::Refused, std::move(text)}; }
  static CdpError timeout(std::string text) { return {Kind::Timeout, std::move(text)}; }
  static CdpError unloaded(std::string text) { return {Kind::Unloaded, std::move(text)}; }

  // The text shown to the user: "the browser did not start: …", "… timed out".
  std::string display() const;

  friend bool operator==(const CdpError&, const CdpError&) = default;
};

template <typename T>
using Result = std::expected<T, CdpError>;

}  // namespace cdp
