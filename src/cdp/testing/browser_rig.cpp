/*
 * Serves small HTML pages on the loopback interface and starts Chromium through a shell wrapper
 * written into the test's folder. The server runs on a thread of its own from TestPages'
 * constructor to its destructor, and shares its page table with the test under one mutex. A launch
 * writes the wrapper first and keeps the profile beside it.
 */
#include "cdp/testing/browser_rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/core.h>
#include <httplib.h>

namespace cdp::testing {

namespace {

// Built once and copied into each Server, so a page that one test adds or replaces is not seen by
// another TestPages. "/popup" and "/frame" load "/form" by its path, so a change to "/form"
// reaches them too.
const std::map<std::string, std::string>& fixed_pages() {
  static const std::map<std::string, std::string> pages = {
      {"/hello", "<!doctype html><title>Hello</title><h1>Hi</h1><button>Go</button>"
                 "<input type=password value=s3>"},
      {"/form", "<!doctype html><title>Form</title>"
                "<label>Name <input id=name></label>"
                "<label>Secret <input id=secret type=password></label>"
                "<button id=copy onclick=\"document.getElementById('out').textContent="
                "document.getElementById('name').value\">Copy</button>"
                "<div id=out></div>"},
      {"/controls", "<!doctype html><title>Controls</title>"
                    "<label><input type=checkbox id=agree> Agree</label>"
                    "<select id=colour><option>Red</option><option>Green</option><option>Blue</option></select>"},
      {"/popup", "<!doctype html><title>Popup</title><a id=open href=/form target=_blank>Open the form</a>"},
      {"/frame", "<!doctype html><title>Frame</title><iframe src=/form width=600 height=300></iframe>"},
      {"/block", "<!doctype html><title>Block</title>"
                 "<style>html,body{margin:0;height:100%;background:rgb(200,30,160)}</style><body></body>"},
      // Two halves of one colour each and a band of a third along the left
      // edge: a picture that holds the page twice shows the band twice.
      {"/halves", "<!doctype html><title>Halves</title>"
                  "<style>html,body{margin:0;height:100%}body{display:flex}"
                  "#l{flex:1;background:rgb(220,20,20);border-left:40px solid rgb(20,200,20)}"
                  "#r{flex:1;background:rgb(20,20,220)}</style><body><div id=l></div><div id=r></div></body>"},
      {"/closes", "<!doctype html><title>Closes</title><button id=bye onclick=\"window.close()\">Bye</button>"},
      {"/console", "<!doctype html><title>Console</title>"
                   "<button id=log onclick=\"console.log('hello from the page')\">Log</button>"},
      {"/alert", "<!doctype html><title>Alert</title><button id=warn onclick=\"alert('careful')\">Warn</button>"},
  };
  return pages;
}

}  // namespace

struct TestPages::Server {
  httplib::Server http;
  std::mutex mutex;
  std::map<std::string, std::string> pages = fixed_pages();
  int port = 0;
  std::thread thread;
};

TestPages::TestPages() : server_(std::make_unique<Server>()) {
  Server& s = *server_;
  s.http.Get(".*", [&s](const httplib::Request& request, httplib::Response& response) {
    // httplib runs handlers on its own threads while the test may call add(), so the lock is held
    // until set_content has taken the page's text.
    std::lock_guard lock(s.mutex);
    auto found = s.pages.find(request.path);
    if (found == s.pages.end()) {
      response.status = 404;
      response.set_content("<!doctype html><title>Not found</title>not found", "text/html");
      return;
    }
    response.set_content(found->second, "text/html; charset=utf-8");
  });
  s.port = s.http.bind_to_any_port("127.0.0.1");
  // The port is set before the thread starts and stays as it is, so url() reads it without the
  // lock. The wait below lets the constructor return only once the server runs.
  s.thread = std::thread([&s] { s.http.listen_after_bind(); });
  while (s.port > 0 && !s.http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestPages::~TestPages() {
  // The join has to come before the Server is destroyed, since the thread works on it by
  // reference.
  server_->http.stop();
  if (server_->thread.joinable()) server_->thread.join();
}

std::string TestPages::url(std::string_view path) const {
  // The path follows the port directly, so it must begin with "/": "form" on port 40123 would end
  // in ":40123form".
  return fmt::format("http://127.0.0.1:{}{}", server_->port, path);
}

void TestPages::add(const std::string& path, std::string html) {
  std::lock_guard lock(server_->mutex);
  server_->pages[path] = std::move(html);
}

bool have_chromium() {
  for (const char* candidate : {"/usr/bin/chromium", "/usr/lib/chromium/chromium"}) {
    if (::access(candidate, X_OK) == 0) return true;
  }
  return false;
}

std::filesystem::path sandboxless_browser(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto script = folder / "chromium-no-sandbox";
  {
    // The block closes the file before it is handed on: Linux refuses to run a file that is still
    // open for writing.
    std::ofstream out(script);
    out << "#!/bin/sh\n"
           "# Root may not run the browser's sandbox; nothing else is changed.\n"
           "exec chromium --no-sandbox \"$@\"\n";
  }
  ::chmod(script.c_str(), 0755);
  return script;
}

Result<Browser> launch_test_browser(const std::filesystem::path& folder) {
  // BrowserTest searches for leftover processes by this same "profile" folder, so both places must
  // use one name.
  return Browser::launch(sandboxless_browser(folder), folder / "profile", LaunchOptions{});
}

}  // namespace cdp::testing
