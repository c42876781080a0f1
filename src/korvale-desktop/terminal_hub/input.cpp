// Every byte the user sends into a terminal: queued on the UI thread
// without waiting, sent by one thread per connection as one input
// operation per item, in call order, never batched or retried.
#include <limits>

#include "diag/logging.h"
#include "korvale-desktop/perf/trace.h"
#include "korvale-desktop/terminal_hub/worker.h"

namespace korvale_desktop::terminal_hub {
namespace {

constexpr std::string_view kInputLost =
    "The terminal service isn't connected, so what you typed didn't reach the terminal.";

// Tells the user once per connection generation that typing was lost.
void report_lost_input(Inner& inner, std::uint64_t generation) {
  const std::uint64_t mark = generation + 1;
  if (inner.input_loss_told.exchange(mark) == mark) return;
  tell(inner, std::string(kInputLost));
}

// Microseconds since the Unix epoch, saturating; 1 before the epoch.
std::uint64_t wall_micros() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 1;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
  return static_cast<std::uint64_t>(micros);
}

}  // namespace

void TerminalHub::send_input(std::string_view key, std::string bytes, bool submit) const {
  auto found = view(key);
  if (!found) {
    // Between connections the views are gone: the typing has nowhere to go.
    if (!state().connected()) report_lost_input(*inner_, inner_->generation.load());
    return;
  }
  std::uint64_t terminal_id = 0;
  {
    auto v = (*found)->lock();
    v->model.scroll_to_bottom();
    v->model.clear_selection();
    v->dirty = true;
    if (perf::on() && !v->pending_input) v->pending_input = std::chrono::steady_clock::now();
    terminal_id = v->terminal_id;
  }
  const bool queued = inner_->input.with([&](std::optional<InputQueue>& input) {
    return input && (*input)->send(InputItem{terminal_id, std::move(bytes), submit});
  });
  if (!queued && terminal_id != 0) report_lost_input(*inner_, inner_->generation.load());
}

void send_inputs(std::shared_ptr<sys::Channel<InputItem>> queue, std::shared_ptr<HostClient> client,
                 std::shared_ptr<Inner> inner, std::uint64_t generation) {
  std::uint64_t last_seq = 0;
  while (auto item = queue->recv()) {
    if (item->terminal_id == 0) continue;
    const std::uint64_t seq =
        std::max(wall_micros(), last_seq == std::numeric_limits<std::uint64_t>::max() ? last_seq : last_seq + 1);
    last_seq = seq;
    auto sent = client->terminal(
        host_wire::terminal::op::Input{item->terminal_id, host_wire::Bytes(item->bytes), seq, item->submit});
    if (!sent) {
      diag::warn(kLog, "input not delivered", {{"error", sent.error().text()}, {"terminal_id", item->terminal_id}});
      if (unreachable(sent.error())) report_lost_input(*inner, generation);
    }
  }
}

bool unreachable(const ClientError& error) {
  return error.kind() == ClientError::Kind::Closed || error.kind() == ClientError::Kind::Timeout ||
         error.kind() == ClientError::Kind::Codec;
}

}  // namespace korvale_desktop::terminal_hub
