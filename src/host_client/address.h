#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "platform/sys/error.h"

// Where a host service listens, as its endpoint file writes it:
// "unix:{socket path}" or "pipe:{name}" (a name in the abstract socket
// namespace here). The payload is everything after the five-byte prefix,
// unchanged and possibly empty.
namespace host_client::transport {

struct Address {
  struct Unix {
    std::filesystem::path path;
  };
  struct Pipe {
    std::string name;
  };
  std::variant<Unix, Pipe> where;

  static Address unix_socket(std::filesystem::path path) { return Address{Unix{std::move(path)}}; }

  // "unix:{path}" (bytes that are not UTF-8 shown as U+FFFD) or "pipe:{name}".
  std::string text() const;

  // The prefixes compare byte for byte, case-sensitively. Anything else is
  // an invalid-input error "unknown korvaled address {text}".
  static std::expected<Address, sys::Error> parse(std::string_view text);
};

}  // namespace host_client::transport
