/*
 * Builds and reads the JSON messages exchanged with the browser. command() writes an outgoing one,
 * and classify() sorts an incoming one into a Reply, an Event, a Line for the console or a Dialog.
 * A reply is then taken apart in stages: reply_id() tells which command it answers, reply_result()
 * separates error from result, and evaluated() turns the result of a script into text. Lookups go
 * through member() and text_member(), so an absent or mistyped part leads to a fallback and not an
 * exception.
 */
#include "cdp/message.h"

#include <fmt/core.h>

namespace cdp::message {

namespace {

// One console argument as the console line shows it.
std::string argument_text(const json::Tree& arg) {
  // A string is shown bare, without quotes, and other values as JSON. An argument without a value,
  // such as a function or undefined, is named by its description or else by its type.
  const json::Tree* value = member(arg, "value");
  if (value != nullptr && value->is_string()) return value->get<std::string>();
  if (value == nullptr || value->is_null()) {
    if (auto description = text_member(arg, "description")) return *description;
    if (auto type = text_member(arg, "type")) return *type;
    return "undefined";
  }
  return compact(*value);
}

std::string console_line(const json::Tree& params) {
  // A call of type "warning" with the arguments "a" and 5 gives "warning: a 5"; without arguments
  // the line ends after the colon and space.
  const std::string kind = text_member(params, "type").value_or("log");
  std::string joined;
  if (const json::Tree* args = member(params, "args"); args != nullptr && args->is_array()) {
    bool first = true;
    for (const json::Tree& arg : *args) {
      if (!first) joined += ' ';
      first = false;
      joined += argument_text(arg);
    }
  }
  return fmt::format("{}: {}", kind, joined);
}

// The description of an exception, or its text, or `fallback`.
std::string exception_text(const json::Tree* details, std::string_view fallback) {
  if (details != nullptr) {
    // The exception's own description says more than the text beside it, so the text is used only
    // when there is no description.
    if (const json::Tree* exception = member(*details, "exception")) {
      if (auto description = text_member(*exception, "description")) return *description;
    }
    if (auto text = text_member(*details, "text")) return *text;
  }
  return std::string(fallback);
}

}  // namespace

const json::Tree* member(const json::Tree& tree, std::string_view key) {
  if (!tree.is_object()) return nullptr;
  auto found = tree.find(std::string(key));
  // The pointer leads into the given tree, so it is valid only while that tree lives and is not
  // changed.
  return found == tree.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const json::Tree& tree, std::string_view key) {
  const json::Tree* value = member(tree, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::string compact(const json::Tree& value) {
  // The -1 keeps the output on one line. Broken UTF-8 inside a string is replaced, where the
  // default handler would throw.
  return value.dump(-1, ' ', false, json::Tree::error_handler_t::replace);
}

std::string command(std::uint64_t id, std::string_view method, const json::Tree& params, std::string_view session) {
  json::Tree out = json::Tree::object();
  out["id"] = id;
  out["method"] = std::string(method);
  // Anything but an object, null included, is sent as an empty object, so a command without
  // parameters can pass a null tree.
  out["params"] = params.is_object() ? params : json::Tree::object();
  if (!session.empty()) out["sessionId"] = std::string(session);
  return compact(out);
}

Result<Incoming> classify(std::string_view text) {
  auto parsed = json::parse_tree(text);
  if (!parsed) return std::unexpected(CdpError::protocol(parsed.error().text()));
  return classify(std::move(*parsed));
}

Result<Incoming> classify(json::Tree body) {
  if (!body.is_object()) return std::unexpected(CdpError::protocol("a DevTools message is not an object"));
  const json::Tree* method = member(body, "method");
  // The lack of a method alone makes a message a reply; whether it has a usable id is left to
  // reply_id().
  if (method == nullptr) return Reply{std::move(body)};
  if (!method->is_string()) return Event{std::move(body)};

  const std::string name = method->get<std::string>();
  // Static because params may point to it for the rest of the function, past the block that
  // chooses it.
  static const json::Tree kNoParams = json::Tree::object();
  const json::Tree* params = member(body, "params");
  if (params == nullptr) params = &kNoParams;

  if (name == "Runtime.exceptionThrown") {
    return Line{fmt::format("exception: {}", exception_text(member(*params, "exceptionDetails"), "exception"))};
  }
  if (name == "Runtime.consoleAPICalled") return Line{console_line(*params)};
  if (name == "Page.javascriptDialogOpening") {
    const std::string kind = text_member(*params, "type").value_or("alert");
    const std::string said = text_member(*params, "message").value_or("");
    return Dialog{fmt::format("dialog ({}): {}", kind, said)};
  }
  // Up to here the body was only looked at through pointers, so it can still be moved out whole.
  return Event{std::move(body)};
}

std::optional<std::uint64_t> reply_id(const json::Tree& reply) {
  const json::Tree* id = member(reply, "id");
  if (id == nullptr) return std::nullopt;
  if (id->is_number_unsigned()) return id->get<std::uint64_t>();
  // A parsed non-negative number is stored as unsigned, but a tree built in code from an int holds
  // a signed one, so both forms are accepted. An id of -1, 1.5 or "1" counts as none.
  if (id->is_number_integer() && id->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(id->get<std::int64_t>());
  return std::nullopt;
}

Result<json::Tree> reply_result(const json::Tree& reply, std::string_view method) {
  // An error wins even if a result is present. A reply with neither counts as a success with a
  // null result.
  if (const json::Tree* error = member(reply, "error")) {
    return std::unexpected(
        CdpError::protocol(fmt::format("{}: {}", method, text_member(*error, "message").value_or("failed"))));
  }
  const json::Tree* result = member(reply, "result");
  return result == nullptr ? json::Tree(nullptr) : *result;
}

Result<std::string> evaluated(const json::Tree& result) {
  if (const json::Tree* details = member(result, "exceptionDetails")) {
    return std::unexpected(CdpError::script(exception_text(details, "an exception")));
  }
  // The value sits one level deeper than the reply's result, in a "result" member of its own.
  // Undefined and null both become the empty string, a string is returned bare, and an array comes
  // out as JSON, for example [800,600].
  const json::Tree* remote = member(result, "result");
  const json::Tree* value = remote == nullptr ? nullptr : member(*remote, "value");
  if (value == nullptr || value->is_null()) return std::string();
  if (value->is_string()) return value->get<std::string>();
  return compact(*value);
}

}  // namespace cdp::message
