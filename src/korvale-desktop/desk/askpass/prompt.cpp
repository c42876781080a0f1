#include "korvale-desktop/desk/askpass/broker.h"

namespace korvale_desktop::desk::askpass {

Prompt::Prompt(std::shared_ptr<sys::Channel<Reply>> reply, std::shared_ptr<Shared> shared, std::uint64_t id)
    : reply_(std::move(reply)),
      shared_(std::move(shared)),
      state_(std::make_shared<std::atomic<std::uint8_t>>(static_cast<std::uint8_t>(PromptState::Waiting))),
      id_(id) {}

Prompt::~Prompt() {
  // Unanswered: the connection sees the channel close and answers Cancel.
  if (reply_) reply_->close();
}

bool Prompt::host_key_question() const { return prompt.find(kHostKeyQuestion) != std::string::npos; }

bool Prompt::answer(Reply reply) {
  auto expected = static_cast<std::uint8_t>(PromptState::Waiting);
  if (!reply_ || !state_->compare_exchange_strong(expected, static_cast<std::uint8_t>(PromptState::Answered))) {
    return false;
  }
  if (remember && kind == AskKind::Secret && !host_key_question()) {
    const auto* secret = std::get_if<Reply::Secret>(&reply.value);
    std::lock_guard lock(shared_->remembered_mu);
    const auto key = std::make_pair(scope, prompt);
    if (secret && !call.empty()) {
      shared_->remembered[key] = Remembered{.secret = secret->text, .calls = {call}, .tokens = {token}};
    } else {
      shared_->remembered.erase(key);
    }
  }
  (void)reply_->send(std::move(reply));  // an asker that is gone drops it
  return true;
}

}  // namespace korvale_desktop::desk::askpass
