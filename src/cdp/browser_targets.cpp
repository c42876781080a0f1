/*
 * Opens, lists, attaches to and closes page targets with commands sent on the browser's own
 * session, through one Page that control() makes on first use. Opening runs in steps: an optional
 * context, a blank target, then attach(), which turns the session id it gets into an enabled Page.
 * When a later step fails, the earlier ones are undone as far as possible and the caller gets the
 * error of the step that failed, not of the undoing.
 */
#include <fmt/core.h>

#include "cdp/browser.h"
#include "cdp/connection.h"
#include "cdp/message.h"
#include "platform/text/quoted.h"

namespace cdp {

namespace {

using message::text_member;

// Only the characters the browser's own target ids use.
bool plain_id(std::string_view id) {
  // The loop finds no bad character in an empty id, so it has to be refused here.
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// The pointer leads into control_ itself, so the methods here ask for it anew on each call and do
// not store it.
Result<Page*> Browser::control() {
  if (!connection_) return std::unexpected(CdpError::connection("the browser has ended"));
  // The empty session id stands for the browser itself, so these commands go out without a
  // sessionId.
  if (!control_) control_.emplace(Page::over(connection_, "", waits_));
  return &*control_;
}

Result<std::pair<std::string, std::string>> Browser::version() { return version_; }

Result<std::string> Browser::create_context() {
  auto browser = control();
  if (!browser) return std::unexpected(browser.error());
  auto result = (*browser)->call("Target.createBrowserContext");
  if (!result) return std::unexpected(result.error());
  auto id = text_member(*result, "browserContextId");
  if (!id) return std::unexpected(CdpError::protocol("no browser context"));
  return std::move(*id);
}

Result<OpenedPage> Browser::open_page(bool separate) {
  std::optional<std::string> context;
  if (separate) {
    auto made = create_context();
    if (!made) return std::unexpected(made.error());
    context = std::move(*made);
  }
  auto opened = open_page_in(context);
  if (!opened) {
    // A context made here for a page that never opened would stay for the
    // browser's whole life.
    if (context) {
      if (auto browser = control()) {
        json::Tree params = json::Tree::object();
        params["browserContextId"] = *context;
        (void)(*browser)->call("Target.disposeBrowserContext", std::move(params));
      }
    }
    return std::unexpected(opened.error());
  }
  // open_page_in() leaves the context empty even when given one, so it is filled in here. The
  // caller needs it for close_page(), which disposes of a context only when handed its id; for a
  // page in the default context it stays empty.
  opened->context_id = std::move(context);
  return opened;
}

Result<OpenedPage> Browser::open_page_in(const std::optional<std::string>& context_id) {
  auto browser = control();
  if (!browser) return std::unexpected(browser.error());
  json::Tree params = json::Tree::object();
  params["url"] = "about:blank";
  if (context_id) params["browserContextId"] = *context_id;
  auto result = (*browser)->call("Target.createTarget", std::move(params));
  if (!result) return std::unexpected(result.error());
  auto target_id = text_member(*result, "targetId");
  if (!target_id) return std::unexpected(CdpError::protocol("no target"));
  auto page = attach(*target_id);
  if (!page) {
    // The target exists but nobody could drive it: close it again rather
    // than leave an invisible page behind.
    (void)close_page(*target_id, std::nullopt);
    return std::unexpected(page.error());
  }
  return OpenedPage{std::move(*page), std::move(*target_id), std::nullopt};
}

Result<std::vector<PageTarget>> Browser::pages() {
  auto browser = control();
  if (!browser) return std::unexpected(browser.error());
  auto result = (*browser)->call("Target.getTargets");
  if (!result) return std::unexpected(result.error());
  std::vector<PageTarget> out;
  const json::Tree* infos = message::member(*result, "targetInfos");
  // A reply without a target array counts as no pages, not as an error.
  if (infos == nullptr || !infos->is_array()) return out;
  for (const json::Tree& info : *infos) {
    // The comparison is with an optional, so an entry that has no type is skipped as well.
    if (text_member(info, "type") != "page") continue;
    // A missing id or address becomes an empty string, while a missing opener or context stays
    // empty as an optional. A page entry without an id is therefore still listed, and attach()
    // refuses its empty id.
    out.push_back(PageTarget{
        .target_id = text_member(info, "targetId").value_or(""),
        .opener_id = text_member(info, "openerId"),
        .url = text_member(info, "url").value_or(""),
        .context_id = text_member(info, "browserContextId"),
    });
  }
  return out;
}

Result<Page> Browser::attach(const std::string& target_id) {
  // Checked before control(), so a malformed id sends nothing and gives the same error as a target
  // the browser does not know.
  if (!plain_id(target_id)) {
    return std::unexpected(CdpError::connection(fmt::format("there is no page target {}", text::debug_quoted(target_id))));
  }
  auto browser = control();
  if (!browser) return std::unexpected(browser.error());
  json::Tree params = json::Tree::object();
  params["targetId"] = target_id;
  // A flattened session shares this connection, its messages tagged with a sessionId, which is
  // what Connection files them by.
  params["flatten"] = true;
  auto attached = (*browser)->call("Target.attachToTarget", std::move(params));
  if (!attached) {
    // A Protocol error is reported as a missing target; other kinds, such as a timeout or a lost
    // connection, pass through unchanged.
    if (attached.error().kind != CdpError::Kind::Protocol) return std::unexpected(attached.error());
    return std::unexpected(
        CdpError::connection(fmt::format("there is no page target {}", text::debug_quoted(target_id))));
  }
  auto session = text_member(*attached, "sessionId");
  // An empty session id would bind the new Page to the browser's own session, so it is refused
  // like a missing one.
  if (!session || session->empty()) return std::unexpected(CdpError::protocol("no session"));
  return Page::enabled(connection_, std::move(*session), waits_);
}

Result<void> Browser::close_page(const std::string& target_id, const std::optional<std::string>& context_id) {
  auto browser = control();
  if (!browser) return std::unexpected(browser.error());
  json::Tree close = json::Tree::object();
  close["targetId"] = target_id;
  // The page goes first, and if closing it fails the context is left alone and that error
  // returned.
  if (auto done = (*browser)->call("Target.closeTarget", std::move(close)); !done) return std::unexpected(done.error());
  if (context_id) {
    json::Tree dispose = json::Tree::object();
    dispose["browserContextId"] = *context_id;
    if (auto done = (*browser)->call("Target.disposeBrowserContext", std::move(dispose)); !done) {
      return std::unexpected(done.error());
    }
  }
  return {};
}

}  // namespace cdp
