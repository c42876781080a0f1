/*
 * Sends commands on one DevTools session and pumps what comes back for it. A command goes out
 * through send, then read_until takes one message at a time: a reply is handed to the caller,
 * console lines and dialogs go to the console buffer, and other events queue up for wait_event.
 * The buffers fill only while some call is reading, so a page nobody calls collects nothing.
 * Commands and dialog answers draw on one id counter, which lets call pick out its own reply.
 */
#include <fmt/core.h>

#include "cdp/connection.h"
#include "cdp/message.h"
#include "cdp/page.h"

namespace cdp {

Page::Page(std::shared_ptr<Connection> connection, std::string session, Waits waits)
    : waits_(waits), connection_(std::move(connection)), session_(std::move(session)) {}
Page::Page(Page&&) noexcept = default;
Page& Page::operator=(Page&& other) noexcept {
  if (this != &other) {
    // The session held so far is let go before its name is overwritten. Moving leaves the source
    // with an empty connection_, so its destructor does not forget the session that now lives
    // here.
    if (connection_) connection_->forget(session_);
    waits_ = other.waits_;
    connection_ = std::move(other.connection_);
    session_ = std::move(other.session_);
    events_ = std::move(other.events_);
    console_ = std::move(other.console_);
    next_id_ = other.next_id_;
  }
  return *this;
}
Page::~Page() {
  if (connection_) connection_->forget(session_);
}

Page Page::over(std::shared_ptr<Connection> connection, std::string session, Waits waits) {
  return Page(std::move(connection), std::move(session), waits);
}

Result<Page> Page::enabled(std::shared_ptr<Connection> connection, std::string session, Waits waits) {
  Page page = over(std::move(connection), std::move(session), waits);
  for (const char* domain : {"Page.enable", "Runtime.enable"}) {
    // An early return destroys the local page, and with it the session is forgotten again.
    if (auto enabled = page.call(domain); !enabled) return std::unexpected(enabled.error());
  }
  return page;
}

Result<void> Page::send(std::string_view method, const json::Tree& params, std::uint64_t id) {
  // A page whose target went takes no more commands, even while answers
  // sent before it went are still being read.
  if (!connection_ || connection_->ended(session_)) return std::unexpected(CdpError::connection("the page closed"));
  return connection_->send(message::command(id, method, params, session_), waits_.reply);
}

Result<json::Tree> Page::call(std::string_view method, json::Tree params) {
  const std::uint64_t id = ++next_id_;
  if (auto sent = send(method, params, id); !sent) return std::unexpected(sent.error());
  // The deadline is set once for the whole wait, so a stream of events or foreign replies cannot
  // stretch it.
  const auto deadline = std::chrono::steady_clock::now() + waits_.reply;
  for (;;) {
    auto got = read_until(deadline);
    if (!got && got.error().kind == CdpError::Kind::Timeout) {
      return std::unexpected(CdpError::timeout(std::string(method)));
    }
    if (!got) return std::unexpected(got.error());
    if (!*got) continue;
    // Late answers to abandoned commands and the answers to dialogs end up
    // here too; only our own id ends the wait.
    if (message::reply_id(**got) != id) continue;
    return message::reply_result(**got, method);
  }
}

Result<std::optional<json::Tree>> Page::read() { return read_until(std::chrono::steady_clock::now() + waits_.reply); }

Result<std::optional<json::Tree>> Page::read_until(std::chrono::steady_clock::time_point deadline) {
  if (!connection_) return std::unexpected(CdpError::connection("the page closed"));
  auto body = connection_->receive(session_, deadline);
  if (!body) return std::unexpected(body.error());
  auto incoming = message::classify(std::move(*body));
  if (!incoming) return std::unexpected(incoming.error());
  if (auto* reply = std::get_if<message::Reply>(&*incoming)) return std::optional<json::Tree>(std::move(reply->body));
  if (auto* line = std::get_if<message::Line>(&*incoming)) {
    log(std::move(line->text));
  } else if (auto* dialog = std::get_if<message::Dialog>(&*incoming)) {
    // Every dialog is accepted at once: a page waiting on one would
    // otherwise stop every later command.
    log(std::move(dialog->line));
    json::Tree accept = json::Tree::object();
    accept["accept"] = true;
    // The answer is sent without waiting for its reply: a wait here would nest inside the caller's
    // own. The reply turns up later under an id no call is waiting for.
    if (auto sent = send("Page.handleJavaScriptDialog", accept, ++next_id_); !sent) return std::unexpected(sent.error());
  } else if (auto* event = std::get_if<message::Event>(&*incoming)) {
    events_.push_back(std::move(event->body));
    // At the limit the oldest event goes, so a page that floods costs bounded memory and the
    // latest events survive.
    if (events_.size() > kMaxEvents) events_.pop_front();
  }
  return std::optional<json::Tree>();
}

Result<std::string> Page::evaluate(std::string_view expression) {
  json::Tree params = json::Tree::object();
  params["expression"] = std::string(expression);
  params["returnByValue"] = true;
  // With this set, an expression that yields a promise is answered with what the promise settles
  // to.
  params["awaitPromise"] = true;
  auto result = call("Runtime.evaluate", std::move(params));
  if (!result) return std::unexpected(result.error());
  return message::evaluated(*result);
}

void Page::log(std::string line) {
  if (!console_) return;
  console_->push_back(std::move(line));
  if (console_->size() > kMaxConsole) console_->pop_front();
}

Result<std::deque<std::string>> Page::take_console() {
  if (!console_) {
    start_console();
    return std::deque<std::string>();
  }
  // The round trip makes the pump read everything the page sent before it.
  if (auto done = evaluate("0"); !done) return std::unexpected(done.error());
  // An empty deque stays behind in the optional, so recording goes on for the next take.
  return std::exchange(*console_, {});
}

void Page::start_console() { console_.emplace(); }

Result<json::Tree> Page::wait_event(std::string_view method) {
  const auto deadline = std::chrono::steady_clock::now() + waits_.reply;
  for (;;) {
    // The queue is searched before each read, because the event may have come while an earlier
    // call was reading towards its reply. The oldest match is taken and the others keep their
    // order.
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if (message::text_member(*it, "method") == method) {
        json::Tree found = std::move(*it);
        events_.erase(it);
        return found;
      }
    }
    // A reply read here belongs to no waiting call and is dropped.
    auto got = read_until(deadline);
    if (!got && got.error().kind == CdpError::Kind::Timeout) {
      return std::unexpected(CdpError::timeout(std::string(method)));
    }
    if (!got) return std::unexpected(got.error());
  }
}

}  // namespace cdp
