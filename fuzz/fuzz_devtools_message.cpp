// Any bytes as a text a browser's DevTools connection delivers, and as the
// stream of its pipe handed over in reads of any size. Nothing may crash or
// throw; a text is a reply, an event to queue, a console line or a dialog,
// or a Protocol error, and what each kind carries holds; the stream's
// messages are its NUL-ended pieces, none held past the limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "cdp/message.h"
#include "cdp/pipe_frames.h"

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

void check_stream(const uint8_t* data, size_t size) {
  if (size < 2) return;
  // The first byte chooses how much one read hands over, the second the limit.
  const size_t chunk = 1 + data[0] % 64;
  const size_t limit = 1 + data[1] % 200;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  cdp::pipe::FrameReader reader(limit);
  std::string joined;
  size_t frames = 0;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    reader.feed(bytes.substr(at, chunk));
    if (reader.pending() > std::max(limit, 2 * cdp::pipe::kKeptEnds)) std::abort();
    while (auto frame = reader.next()) {
      ++frames;
      if (frame->text.find('\0') != std::string::npos) std::abort();
      if (!frame->too_big && frame->text.size() > limit) std::abort();
      if (frame->too_big && frame->text.size() > 2 * cdp::pipe::kKeptEnds) std::abort();
      if (!frame->too_big) joined += frame->text;
      (void)cdp::pipe::session_hint(frame->text);
      (void)cdp::pipe::id_hint(frame->text);
      check_message(frame->text);
    }
  }
  // Every NUL ends one message, whatever the cuts were.
  if (frames != static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\0'))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_message(std::string_view(reinterpret_cast<const char*>(data), size));
  check_stream(data, size);
  return 0;
}
