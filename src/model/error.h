#pragma once

#include <cstdint>
#include <string>

// Why a change to the model's records was refused, changing nothing: its
// kind, for callers that tell cases apart; text() is what the user reads.
namespace model {

class Error {
 public:
  enum class Kind : std::uint8_t {
    SlotOutOfRange,     // "views are kept in slots 1 to 9"
    ViewNameTooLong,    // "Name must be 64 characters or fewer"
    NoSuchArrangement,  // "no such arrangement": an id that names no file
  };

  explicit Error(Kind kind) : kind_(kind) {}

  Kind kind() const { return kind_; }
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Kind kind_;
};

}  // namespace model
