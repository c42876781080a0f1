#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "host_wire/codec_error.h"
#include "platform/sys/error.h"

// Why a desktop's connection ended before the desktop closed it: its bytes
// stopped reading as frames, or a thread it needed (its writer, a stream, a
// worker) could not start. TRY carries either cause into it.
//
//   auto frame = TRY(reader.read_frame());        // a codec error: Unreadable
//   TRY(spawn_for(c, "korvaled-outbox", body));   // a system error: NoThread
//   diag::debug(kTarget, "connection ended", {{"error", ended.error().text()}});
namespace korvaled::server {

class Error {
 public:
  enum class Kind : std::uint8_t {
    Unreadable,  // the frame reader's error
    NoThread,    // the thread set's error
  };

  static Error unreadable(host_wire::codec::CodecError cause) { return Error(std::move(cause)); }
  static Error no_thread(sys::Error cause) { return Error(std::move(cause)); }

  Kind kind() const { return cause_.index() == 0 ? Kind::Unreadable : Kind::NoThread; }
  // The cause's own words.
  std::string text() const {
    return std::visit([](const auto& cause) { return cause.text(); }, cause_);
  }

 private:
  explicit Error(host_wire::codec::CodecError cause) : cause_(std::move(cause)) {}
  explicit Error(sys::Error cause) : cause_(std::move(cause)) {}
  std::variant<host_wire::codec::CodecError, sys::Error> cause_;
};

inline Error to_error(std::type_identity<Error>, host_wire::codec::CodecError cause) {
  return Error::unreadable(std::move(cause));
}
inline Error to_error(std::type_identity<Error>, sys::Error cause) { return Error::no_thread(std::move(cause)); }

}  // namespace korvaled::server
