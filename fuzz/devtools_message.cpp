// Any bytes as a text a browser's DevTools connection delivers, and as the
// answer of its HTTP port handed over in pieces. Nothing may crash or
// throw; a text is a reply, an event to queue, a console line or a dialog,
// or a Protocol error, and what each kind carries holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "cdp/http_answer.h"
#include "cdp/message.h"

namespace {

void check_message(std::string_view text) {
  namespace message = cdp::message;
  auto incoming = message::classify(text);
  if (!incoming) {
    if (incoming.error().kind != cdp::CdpError::Kind::Protocol) std::abort();
    return;
  }
  if (auto* reply = std::get_if<message::Reply>(&*incoming)) {
    if (message::member(reply->body, "method") != nullptr) std::abort();
    (void)message::reply_id(reply->body);
    auto result = message::reply_result(reply->body, "Some.method");
    if (!result && !result.error().text.starts_with("Some.method: ")) std::abort();
    auto value = message::evaluated(reply->body);
    if (!value && value.error().kind != cdp::CdpError::Kind::Script) std::abort();
    (void)message::compact(reply->body);
  } else if (auto* event = std::get_if<message::Event>(&*incoming)) {
    const auto method = message::text_member(event->body, "method");
    if (method == "Runtime.consoleAPICalled" || method == "Runtime.exceptionThrown" ||
        method == "Page.javascriptDialogOpening") {
      std::abort();
    }
  } else if (auto* line = std::get_if<message::Line>(&*incoming)) {
    if (line->text.find(": ") == std::string::npos) std::abort();
  } else if (auto* dialog = std::get_if<message::Dialog>(&*incoming)) {
    if (!dialog->line.starts_with("dialog (")) std::abort();
  }
}

void check_http(const uint8_t* data, size_t size) {
  if (size == 0) return;
  // The first byte chooses how much one read hands over.
  const size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  cdp::http::AnswerReader reader;
  for (size_t at = 0; at < bytes.size() && !reader.done(); at += piece) {
    if (!reader.feed(bytes.substr(at, piece))) return;
  }
  auto body = reader.finish();
  if (body && body->size() > cdp::http::kMaxBody) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_message(std::string_view(reinterpret_cast<const char*>(data), size));
  check_http(data, size);
  return 0;
}
