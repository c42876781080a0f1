#pragma once

#include <string>
#include <variant>

#include "cdp/error.h"

// A portal operation's failure and a portal's browser scope.
namespace portals {

struct PortalError {
  enum class Kind {
    Invalid,   // the request cannot be carried out as given
    NotFound,  // no element of the page matches the target
    Failed,    // the browser, the page or the portal failed or changed under it
  };
  Kind kind = Kind::Failed;
  std::string message;  // shown as it stands
  // The browser's connection broke under it: the page opens afresh next time.
  bool connection_lost = false;

  static PortalError invalid(std::string message) { return {Kind::Invalid, std::move(message)}; }
  static PortalError not_found(std::string message) { return {Kind::NotFound, std::move(message)}; }
  static PortalError failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  // A missing element is NotFound, a refused request Invalid, the rest
  // Failed (a broken connection marked so).
  static PortalError from(const cdp::CdpError& error);

  friend bool operator==(const PortalError&, const PortalError&) = default;
};

// Which browser context a portal's pages open in.
struct Scope {
  struct Own {  // a private context per page, disposed with it
    friend bool operator==(const Own&, const Own&) = default;
  };
  struct Named {  // one context shared by every portal of the name
    std::string name;
    friend bool operator==(const Named&, const Named&) = default;
  };
  struct Default {  // the browser's default context
    friend bool operator==(const Default&, const Default&) = default;
  };
  std::variant<Own, Named, Default> value;
  friend bool operator==(const Scope&, const Scope&) = default;
};

}  // namespace portals
