#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace term::notify {

// A desktop notification that the program asked for.
struct Notification {
  std::string body;                  // may be empty when a title is given
  std::optional<std::string> title;  // present when the sequence carried one

  bool operator==(const Notification&) const = default;
};

// Finds notification requests (OSC 9, OSC 99 and OSC 777 "notify") in raw
// terminal output. State carries over between calls, so a sequence split
// across output chunks is still found.
class NotifyScanner {
 public:
  static constexpr std::size_t kMaxSequence = 4096;

  // The notifications whose sequences end within these bytes, in order.
  std::vector<Notification> scan(std::string_view bytes);

 private:
  enum class State {
    ground,
    escape,
    in_sequence,
    escape_in_sequence
  };

  void end_sequence(std::vector<Notification>& out);

  State state_ = State::ground;
  std::string buffer_;
  bool overflowed_ = false;
};

// Parses the text between "ESC ]" and the terminator; exposed for tests.
std::optional<Notification> parse_sequence(std::string_view payload);

}  // namespace term::notify
