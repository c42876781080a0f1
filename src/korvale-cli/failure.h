#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace korvale_cli {

// How a verb body ends without its output: a one-line message, and what
// kind of end it is. Only the entry turns kinds into exit statuses.
struct Failure {
  enum class Kind {
    Failed,    // the verb could not do what it was asked
    TaskOpen,  // an ask ended without a result while its task stays open
  };
  std::string message;
  Kind kind = Kind::Failed;

  Failure(std::string text, Kind how = Kind::Failed) : message(std::move(text)), kind(how) {}
  Failure(const char* text) : message(text) {}

  friend bool operator==(const Failure& failure, std::string_view text) { return failure.message == text; }
  friend std::ostream& operator<<(std::ostream& out, const Failure& failure) { return out << failure.message; }
};

// A failure whose words a caller of the verb passes on as text.
inline std::string to_error(std::type_identity<std::string>, Failure failure) { return std::move(failure.message); }

}  // namespace korvale_cli
