#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/json/error.h"

// Why a frame could not be read or written (codec.h), apart from the frames
// themselves, so that an error type can carry one without the whole wire.
namespace host_wire::codec {

class CodecError {
 public:
  enum class Kind {
    TooLarge,
    TruncatedPrefix,
    TruncatedBody,
    Malformed,
    Io
  };

  static CodecError too_large(uint64_t declared);
  static CodecError truncated_prefix(uint32_t received);
  static CodecError truncated_body();
  static CodecError malformed(json::Error error);
  static CodecError io(std::error_code error);

  Kind kind() const { return kind_; }
  uint64_t declared() const { return number_; }                             // TooLarge
  uint32_t prefix_bytes() const { return static_cast<uint32_t>(number_); }  // TruncatedPrefix
  const json::Error& json_error() const { return json_; }                   // Malformed: the cause
  std::error_code io_error() const { return io_; }                          // Io: the cause

  // "frame declares 1048577 bytes, exceeding the 1048576-byte bound", ...
  std::string text() const;
  // The variant with its content: "TooLarge { declared: 1048577 }".
  std::string debug_text() const;

 private:
  explicit CodecError(Kind kind) : kind_(kind) {}
  Kind kind_;
  uint64_t number_ = 0;
  json::Error json_;
  std::error_code io_;
};

}  // namespace host_wire::codec
