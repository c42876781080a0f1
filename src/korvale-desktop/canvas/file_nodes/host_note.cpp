/*
 * Turns note reads and writes into hub requests and sorts what comes back into the few outcomes a
 * caller acts on. `read` and `write` build a request, hand it to the hub and block on the one-shot
 * answer; `read_answer` and `write_answer` can also be called alone on an answer obtained
 * elsewhere. Both unwrap the answer through `wait`, which settles transport failures first, so
 * that they only have to map the reply itself.
 */
#include "korvale-desktop/canvas/file_nodes/host_note.h"

#include <utility>

namespace korvale_desktop::canvas::file_nodes::host_note {
namespace {

namespace reply = host_wire::files::reply;

// The hub's answer, or the failure text of its absence. A reply of none
// means the host's service lacks the request.
std::variant<std::optional<host_wire::files::Reply>, std::string> wait(Answer& answer,
                                                                       std::chrono::milliseconds limit) {
  // The answer is nested three deep: whether it arrived in time, whether the hub reports success,
  // and whether there is a reply. The layers are opened in that order.
  sys::RecvStatus status = sys::RecvStatus::Ok;
  auto got = answer.wait_for(limit, &status);
  // Without an answer the status tells the two causes apart: a timeout, or else a channel that
  // will give nothing more.
  if (!got) return std::string(status == sys::RecvStatus::Timeout ? kNoAnswer : kNotConnected);
  if (!*got) return std::move(got->error());
  return std::move(**got);
}

}  // namespace

host_wire::files::request::ReadNote read_request(const HostNote& note) {
  return {.layer = note.layer, .node = note.node.value, .path = note.path};
}

host_wire::files::request::WriteNote write_request(const HostNote& note, std::string content,
                                                   std::optional<std::string> expected) {
  return {.layer = note.layer,
          .node = note.node.value,
          .path = note.path,
          .content = std::move(content),
          .revision = std::move(expected)};
}

Read read_answer(Answer& answer, std::chrono::milliseconds limit) {
  auto got = wait(answer, limit);
  if (auto* text = std::get_if<std::string>(&got)) return std::move(*text);
  auto& maybe = std::get<std::optional<host_wire::files::Reply>>(got);
  // A type of its own rather than a text, so that a caller can tell a host without note requests
  // from a failed read.
  if (!maybe) return NoService{};
  if (auto* text = std::get_if<reply::Text>(&*maybe)) {
    return files::TextFile{std::move(text->content), std::move(text->revision)};
  }
  if (auto* refused = std::get_if<reply::Refused>(&*maybe)) return std::move(refused->message);
  return std::string(kUnexpected);
}

Written write_answer(Answer& answer, std::chrono::milliseconds limit) {
  auto got = wait(answer, limit);
  if (auto* text = std::get_if<std::string>(&got)) return written::Failed{std::move(*text)};
  auto& maybe = std::get<std::optional<host_wire::files::Reply>>(got);
  // `Written` has no NoService alternative, so the reply of none that a read reports as NoService
  // becomes a failure with its own sentence here.
  if (!maybe) return written::Failed{std::string(kTooOld)};
  if (auto* done = std::get_if<reply::Written>(&*maybe)) return written::Written{std::move(done->revision)};
  if (std::holds_alternative<reply::Conflict>(*maybe)) return written::Changed{};
  if (auto* refused = std::get_if<reply::Refused>(&*maybe)) return written::Failed{std::move(refused->message)};
  return written::Failed{std::string(kUnexpected)};
}

Read read(const machines::terminal_hub::HostCalls& hub, const HostNote& note) {
  auto answer = hub.files(read_request(note));
  return read_answer(answer);
}

Written write(const machines::terminal_hub::HostCalls& hub, const HostNote& note, std::string content,
              std::optional<std::string> expected) {
  auto answer = hub.files(write_request(note, std::move(content), std::move(expected)));
  return write_answer(answer);
}

}  // namespace korvale_desktop::canvas::file_nodes::host_note
