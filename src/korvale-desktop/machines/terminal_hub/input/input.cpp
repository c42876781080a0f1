// Every byte the user sends into a terminal: queued on the UI thread
// without waiting, sent by one thread per connection in call order, never
// batched or retried; an item longer than one frame holds goes as several
// input operations, one after the other.
#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "diag/logging.h"
#include "host_client/host_client.h"
#include "korvale-desktop/desk/perf/trace.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/input/input_chunks.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

constexpr std::string_view kInputLost =
    "The terminal service isn't connected, so what you typed didn't reach the terminal.";
constexpr std::string_view kTakenOver =
    "What you typed didn't reach the terminal: another desktop is driving it now. Take over to type here again.";

// The failures whose cause is the connection rather than the host's answer.
struct ConnectionFailure {
  ClientError::Kind kind;
  std::string_view text;
  InputCause cause;
};
constexpr ConnectionFailure kConnectionFailures[] = {
    {.kind = ClientError::Kind::Closed, .text = kInputLost, .cause = InputCause::NotConnected},
    // Writing the request failed: the connection broke under it.
    {.kind = ClientError::Kind::Codec, .text = kInputLost, .cause = InputCause::NotConnected},
    // The host may still write it: nothing more is sent of the item.
    {.kind = ClientError::Kind::Timeout,
     .text = "The terminal service didn't answer in time, so what you typed may not have reached the terminal.",
     .cause = InputCause::Answered},
};

}  // namespace

InputFailure input_failure(const ClientError& error) {
  const auto* row = std::ranges::find(kConnectionFailures, error.kind(), &ConnectionFailure::kind);
  if (row != std::end(kConnectionFailures)) return {std::string(row->text), row->cause};
  const auto& answered = error.host_error();
  // Taken over: the banner above the canvas offers the host back.
  if (answered && answered->code == host_wire::ErrorCode::CapabilityUnavailable &&
      answered->message == host_wire::kReadOnly) {
    return {std::string(kTakenOver), InputCause::TakenOver};
  }
  // The host answered, and not with "written": its own words say why; a
  // reply of the wrong kind is named as it came.
  const std::string said = answered                                      ? answered->words()
                           : error.kind() == ClientError::Kind::Protocol ? error.detail()
                                                                         : error.text();
  return {fmt::format("What you typed didn't all reach the terminal; the terminal service answered: {}", said),
          InputCause::Answered};
}

std::string input_failure_text(const ClientError& error) { return input_failure(error).text; }

void report_input_failure(Inner& inner, std::uint64_t generation, std::string text, InputCause cause) {
  {
    auto notice = inner.input_notice.lock();
    if (notice->text == text && notice->generation == generation) return;
    notice->text = text;
    notice->cause = cause;
    notice->generation = generation;
    diag::info(kLog, "told that input did not reach the terminal", {{"notice", text}});
    inner.notices.with([&](auto& notices) { notices.push_back(std::move(text)); });
  }
  inner.wake();
}

namespace {

// Takes the standing notice back when `over` says it no longer holds.
void withdraw_input_notice(Inner& inner, const std::function<bool(const InputNotice&)>& over) {
  {
    auto notice = inner.input_notice.lock();
    if (!notice->text || !over(*notice)) return;
    const std::string text = *std::exchange(notice->text, std::nullopt);
    // A copy no canvas has taken yet would show a notice that no longer holds.
    inner.notices.with([&](auto& notices) { std::erase(notices, text); });
  }
  inner.wake();
}

}  // namespace

void input_delivered(Inner& inner) {
  withdraw_input_notice(inner, [](const InputNotice&) { return true; });
}

void input_cause_over(Inner& inner, InputCause cause) {
  withdraw_input_notice(inner, [cause](const InputNotice& notice) { return notice.cause == cause; });
}

void Terminals::send_input(std::string_view key, std::string bytes, bool submit) const {
  auto found = view(key);
  if (!found) {
    // Between connections the views are gone: the typing has nowhere to go.
    if (!inner_->state.copy().connected()) {
      report_input_failure(*inner_, inner_->generation.load(), std::string(kInputLost), InputCause::NotConnected);
    }
    return;
  }
  std::uint64_t terminal_id = 0;
  {
    auto v = (*found)->lock();
    v->model.scroll_to_bottom();
    v->model.clear_selection();
    v->dirty = true;
    if (desk::perf::on() && !v->pending_input) v->pending_input = std::chrono::steady_clock::now();
    terminal_id = v->terminal_id;
  }
  const bool queued = inner_->input.with([&](std::optional<InputQueue>& input) {
    return input && (*input)->send(InputItem{terminal_id, std::move(bytes), submit});
  });
  if (!queued && terminal_id != 0) {
    report_input_failure(*inner_, inner_->generation.load(), std::string(kInputLost), InputCause::NotConnected);
  }
}

void send_inputs(std::shared_ptr<sys::Channel<InputItem>> queue, std::shared_ptr<HostClient> client,
                 std::shared_ptr<Inner> inner, std::uint64_t generation) {
  InputSeq seqs;
  while (auto item = queue->recv()) {
    if (item->terminal_id == 0) continue;
    InputChunks chunks(*item, seqs);
    while (auto chunk = chunks.next()) {
      auto sent = client->terminal(std::move(*chunk));
      if (sent) {
        input_delivered(*inner);
        continue;
      }
      diag::warn(kLog, "input not delivered", {{"error", sent.error().text()}, {"terminal_id", item->terminal_id}});
      InputFailure failed = input_failure(sent.error());
      report_input_failure(*inner, generation, std::move(failed.text), failed.cause);
      break;
    }
  }
}

}  // namespace korvale_desktop::machines::terminal_hub
