/*
 * Builds compact JSON lines for tracker observations, kind changes and settled screens by plain
 * string appending. Texts go through json::append_quoted, while keys, numbers and booleans are
 * appended as they are. observation_line picks the layout by visiting the variant, and the two
 * frame-carrying observations share screen_line. The helpers leave the object open; whichever
 * function finishes the line adds the closing brace.
 */
#include "attention/transcript.h"

#include "platform/json/writer.h"

namespace attention::transcript {

namespace {

// {"t":<now>,"o":"<what>"  (the caller closes the object)
std::string line_start(std::uint64_t now_ms, std::string_view what) {
  std::string line = "{\"t\":" + std::to_string(now_ms) + ",\"o\":";
  json::append_quoted(line, what);
  return line;
}

// Begins with a comma, so the object must already hold a member; line_start sees to that with t
// and o. The key is not escaped and must be plain text.
void add_string(std::string& line, std::string_view key, std::string_view value) {
  line += ",\"";
  line += key;
  line += "\":";
  json::append_quoted(line, value);
}

// A frame: its text, and what the terminal told of it besides, where it
// told anything.
std::string screen_line(std::uint64_t now_ms, std::string_view what, const observe::Screen& s) {
  std::string line = line_start(now_ms, what);
  add_string(line, "text", s.text);
  // Members that are empty or 0 are left out, so a plain frame has only t, o and text, and a
  // reader must take a missing member as empty or 0. Values 2 and 5 in wrapped give
  // ,"wrapped":[2,5].
  if (!s.wrapped.empty()) {
    line += ",\"wrapped\":[";
    for (std::size_t i = 0; i < s.wrapped.size(); ++i) {
      if (i > 0) line += ',';
      line += std::to_string(s.wrapped[i]);
    }
    line += ']';
  }
  if (s.shift != 0) line += ",\"shift\":" + std::to_string(s.shift);
  if (s.columns != 0) line += ",\"columns\":" + std::to_string(s.columns);
  if (s.rows != 0) line += ",\"rows\":" + std::to_string(s.rows);
  return line + "}";
}

}  // namespace

std::string_view kind_name(Kind kind) {
  // There is no default label, so a compiler can warn when a new kind is not handled here. Shell
  // leaves the switch for the last return.
  switch (kind) {
    case Kind::Agent:
      return "agent";
    case Kind::AgentHooks:
      return "agent_hooks";
    case Kind::Shell:
      break;
  }
  return "shell";
}

std::string kind_line(Kind kind) {
  std::string line = "{\"tracker\":";
  json::append_quoted(line, kind_name(kind));
  return line + "}";
}

std::string kind_change_line(std::uint64_t now_ms, Kind kind) {
  std::string line = "{\"t\":" + std::to_string(now_ms) + ",\"tracker\":";
  json::append_quoted(line, kind_name(kind));
  return line + "}";
}

std::optional<std::string> observation_line(std::uint64_t now_ms, const Observation& observation) {
  // std::visit needs a call operator that accepts each alternative, all with the same return type,
  // so a new observation type does not compile until it is handled here. That is also why the
  // overloads that cannot come back empty return an optional.
  struct Line {
    std::uint64_t now;
    std::optional<std::string> operator()(const observe::Output& o) const {
      return line_start(now, "output") + ",\"bytes\":" + std::to_string(o.bytes) + "}";
    }
    std::optional<std::string> operator()(const observe::Hook& h) const {
      std::string line = line_start(now, "hook");
      add_string(line, "kind", h.kind);
      add_string(line, "payload", h.payload);
      return line + "}";
    }
    std::optional<std::string> operator()(const observe::Notify& n) const {
      std::string line = line_start(now, "notify") + ",\"title\":";
      // A missing title is written as null rather than left out, which keeps it distinct from a
      // title that is present but empty.
      if (n.title) {
        json::append_quoted(line, *n.title);
      } else {
        line += "null";
      }
      add_string(line, "body", n.body);
      return line + "}";
    }
    std::optional<std::string> operator()(const observe::Bell&) const { return line_start(now, "bell") + "}"; }
    std::optional<std::string> operator()(const observe::Answer& a) const {
      // cancel appears only when true; its absence means false.
      return line_start(now, "answer") + (a.cancel ? ",\"cancel\":true" : "") + "}";
    }
    std::optional<std::string> operator()(const observe::Key&) const { return line_start(now, "key") + "}"; }
    std::optional<std::string> operator()(const observe::Move&) const { return line_start(now, "move") + "}"; }
    std::optional<std::string> operator()(const observe::Resize&) const { return line_start(now, "resize") + "}"; }
    std::optional<std::string> operator()(const observe::Screen& s) const { return screen_line(now, "screen", s); }
    std::optional<std::string> operator()(const observe::Typed& t) const {
      return screen_line(now, "typed", t.screen);
    }
    std::optional<std::string> operator()(const observe::Tick&) const { return std::nullopt; }
    std::optional<std::string> operator()(const observe::Exit& e) const {
      // success and code are written in every case, but stopped only when true.
      return line_start(now, "exit") + ",\"success\":" + (e.success ? "true" : "false") +
             ",\"code\":" + std::to_string(e.code) + (e.stopped ? ",\"stopped\":true" : "") + "}";
    }
  };
  return std::visit(Line{now_ms}, observation);
}

std::string view_line(std::uint64_t now_ms, std::string_view screen_text) {
  std::string line = line_start(now_ms, "view");
  add_string(line, "text", screen_text);
  return line + "}";
}

}  // namespace attention::transcript
