#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "host_wire/usage.h"

// How the desktop's usage statistics worker reaches one host, whatever it
// is: each terminal hub is one source.
namespace korvale_desktop::statistics::worker {

struct Clear {
  std::string consumer_id;
  friend bool operator==(const Clear&, const Clear&) = default;
};

// One request of the worker, carried to the host as its usage message.
struct UsageRequest : std::variant<host_wire::usage::Config, host_wire::usage::Pull, host_wire::usage::Ack, Clear> {
  using variant::variant;
};

struct SourceError {
  enum class Kind : std::uint8_t {
    NotCollecting,  // the host offers no usage statistics
    Failed,         // `text` says why
  };
  Kind kind = Kind::Failed;
  std::string text;

  static SourceError not_collecting() { return {Kind::NotCollecting, {}}; }
  static SourceError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  friend bool operator==(const SourceError&, const SourceError&) = default;
};

class Source {
 public:
  virtual ~Source() = default;
  // The host's key in the worker's bookkeeping.
  virtual std::string key() const = 0;
  // Changes whenever the host's connection changes.
  virtual std::uint64_t generation() const = 0;
  virtual bool connected() const = 0;
  // The batch for a pull; nothing for the other requests.
  virtual std::expected<std::optional<host_wire::usage::Batch>, SourceError> call(UsageRequest request) = 0;
};

}  // namespace korvale_desktop::statistics::worker
