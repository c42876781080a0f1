#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The askpass exchange between the command-line tool in askpass mode and the
// desktop's askpass broker: one request line, one reply line, fields
// separated by tabs.
//
//   tool:    encode_ask(token, AskKind::Secret, prompt, call, reason)   -> "tok\tsecret\tPassword:\t\t\n"
//   broker:  parse_request(line), then Reply::encode(Reply::Secret{"hunter2"})
//   tool:    Reply::parse(line) -> Secret{"hunter2"}
namespace host_wire::askpass {

enum class AskKind {
  Secret,   // "secret": a text to type
  Confirm,  // "confirm": yes or no
  Notice,   // "notice": to acknowledge only
};

std::string_view kind_word(AskKind kind);

struct AskRequest {
  std::string token;
  AskKind kind = AskKind::Secret;
  std::string prompt;
  std::string call;
  std::string reason;
  friend bool operator==(const AskRequest&, const AskRequest&) = default;
};

// A backslash doubled, tab as \t, line feed as \n, carriage return dropped.
std::string escape(std::string_view text);
// \n and \t back; a backslash before any other character gives that
// character; a final backslash stays.
std::string unescape(std::string_view text);
// One short line: zero-width and direction characters removed, runs of
// white space and control characters made one space, ends trimmed, at most
// 160 characters (159 and "…" when longer).
std::string reason_text(std::string_view text);

std::string encode_ask(std::string_view token, AskKind kind, std::string_view prompt, std::string_view call,
                       std::string_view reason);
// None when the kind word is missing or unknown, or fewer than three fields.
std::optional<AskRequest> parse_request(std::string_view line);

struct Reply {
  struct Secret {
    std::string text;
    friend bool operator==(const Secret&, const Secret&) = default;
  };
  struct Confirm {
    bool yes = false;
    friend bool operator==(const Confirm&, const Confirm&) = default;
  };
  struct Ack {
    friend bool operator==(const Ack&, const Ack&) = default;
  };
  struct Cancel {
    friend bool operator==(const Cancel&, const Cancel&) = default;
  };
  std::variant<Secret, Confirm, Ack, Cancel> value;

  std::string encode() const;
  // Never fails: whatever cannot be read is Cancel.
  static Reply parse(std::string_view line);

  friend bool operator==(const Reply&, const Reply&) = default;
};

}  // namespace host_wire::askpass
