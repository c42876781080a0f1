// The calls the stand-in answers, one row each. Texts in "error" are the
// stand-in's own; the desktop shows them unchanged.
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "state.h"

namespace cloud_standin {
namespace {

using Request = httplib::Request;
using Response = httplib::Response;
using State = Service::State;

// Parse errors show up as a discarded value and not as an exception. On nullopt the 400 is already
// written, so the handler just returns.
std::optional<Json> body_of(const Request& request, Response& response) {
  auto value = Json::parse(request.body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    refuse(response, 400, "the request is not a JSON object");
    return std::nullopt;
  }
  return value;
}

// nullopt stands for missing and for not text. Handlers compare the result directly with a stored
// string: a missing member is then unequal and is refused like a wrong one.
std::optional<std::string> text_of(const Json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// "name" is always present, as null while none is set, so a client can tell "no name" from a
// malformed answer.
Json person_json(const std::string& email, const Person& person) {
  return {{"account", person.account}, {"email", email},
          {"name", person.name ? Json(*person.name) : Json(nullptr)}};
}

bool sso_address(const State& state, const std::string& email) {
  const size_t at = email.rfind('@');
  if (at == std::string::npos) return false;
  const std::string domain = email.substr(at + 1);
  for (const auto& d : state.options.sso_domains) {
    if (d == domain) return true;
  }
  return false;
}

// A session for `email` on this device: the person is made on first sign-in.
std::string open_session(State& state, const std::string& email, const Json& body) {
  // Only the first sign-in makes an account id; later ones find the person and keep the id and
  // name.
  if (!state.people.contains(email)) state.people[email] = Person{state.fresh("acct_"), std::nullopt};
  const std::string device = text_of(body, "device_id").value_or("");
  // Signing in again from the same device overwrites its name and adds no second entry. A body
  // without a device id is filed under "".
  state.devices[email][device] = text_of(body, "device_name").value_or("");
  const std::string token = state.fresh("sess_");
  // The session remembers its device, which is how device_delete finds the sessions to end.
  state.sessions[token] = Session{email, device};
  return token;
}

void auth_start(State& state, const Request& request, Response& response) {
  auto body = body_of(request, response);
  if (!body) return;
  auto email = text_of(*body, "email");
  if (!email || email->find('@') == std::string::npos) return refuse(response, 400, "that is not an e-mail address");
  SignIn sign_in{*email, {}, sso_address(state, *email), std::nullopt, std::nullopt};
  // The port on which the desktop waits for the browser. Any other kind of value counts as not
  // given, which matters only for single sign-on.
  if (auto it = body->find("loopback"); it != body->end() && it->is_number_unsigned()) {
    sign_in.loopback = it->get<int>();
  }
  const std::string id = state.fresh("req_");
  Json out{{"request", id}};
  if (sign_in.sso) {
    // sso_begin redirects to that port, so without one the sign-in could not finish. The refusal
    // comes before the sign-in is stored, so nothing is left behind.
    if (!sign_in.loopback) return refuse(response, 400, "this address signs in through its organisation");
    const std::string url = state.base_url() + "/v1/sso/begin?request=" + id;
    out["sso"] = url;
    state.write_note("sso", *email, url);
  } else {
    // The product is taken modulo 900000 before 100000 is added, so the code has six digits and no
    // leading zero. A counter of 1 gives 107919; 200 gives 1583800, then 683800, then 783800.
    sign_in.code = std::to_string(100000 + state.counter * 7919 % 900000);
    // The answer holds only the request id, so this note is where a test reads the code.
    state.write_note("mail", *email, sign_in.code);
  }
  // Stored last because the move empties sign_in, which the lines above still read.
  state.sign_ins[id] = std::move(sign_in);
  answer(response, out);
}

void auth_verify(State& state, const Request& request, Response& response) {
  auto body = body_of(request, response);
  if (!body) return;
  auto it = state.sign_ins.find(text_of(*body, "request").value_or(""));
  // A single sign-on request can't be finished with a code, and the address must be the one the
  // sign-in began with. All these cases get the same text.
  if (it == state.sign_ins.end() || it->second.sso || text_of(*body, "email") != it->second.email) {
    return refuse(response, 400, "that sign-in is not known; start again");
  }
  // A wrong code leaves the sign-in in place, so the user can try again with the same request.
  if (text_of(*body, "code") != it->second.code) return refuse(response, 400, "that code is wrong or expired");
  // Copied out because the erase invalidates the iterator. The erase makes the sign-in good for
  // one session only.
  const std::string email = it->second.email;
  state.sign_ins.erase(it);
  answer(response, {{"session", open_session(state, email, *body)}});
}

// Opened by a browser, so there is no session or JSON body: the request id in the query is all
// that ties it to auth_start.
void sso_begin(State& state, const Request& request, Response& response) {
  auto it = state.sign_ins.find(request.get_param_value("request"));
  if (it == state.sign_ins.end() || !it->second.sso || !it->second.loopback) {
    return refuse(response, 404, "that sign-in is not known");
  }
  // The identity provider's part is taken as done: back to the desktop.
  it->second.completion = state.fresh("done_");
  response.status = 302;
  response.set_header("Location", "http://127.0.0.1:" + std::to_string(*it->second.loopback) +
                                      "/korvale/sso?done=" + *it->second.completion);
}

void auth_sso(State& state, const Request& request, Response& response) {
  auto body = body_of(request, response);
  if (!body) return;
  auto it = state.sign_ins.find(text_of(*body, "request").value_or(""));
  if (it == state.sign_ins.end() || !it->second.sso || text_of(*body, "email") != it->second.email) {
    return refuse(response, 400, "that sign-in is not known; start again");
  }
  // The first test is needed: before sso_begin has run there is no completion, and a body without
  // one would compare equal to it, as two empty optionals do.
  if (!it->second.completion || text_of(*body, "completion") != it->second.completion) {
    return refuse(response, 401, "the sign-in is not finished");
  }
  const std::string email = it->second.email;
  state.sign_ins.erase(it);
  answer(response, {{"session", open_session(state, email, *body)}});
}

void account_put(State& state, const Request& request, Response& response) {
  // Checked before the session, so that even an unknown session gets the 404 of a service that
  // lacks the call.
  if (state.options.no_name_endpoint) return refuse(response, 404, "no such call");
  auto session = state.session_of(request);
  if (!session) return refuse(response, 401, "that session is not known");
  auto body = body_of(request, response);
  if (!body) return;
  auto name = text_of(*body, "name");
  if (!name) return refuse(response, 400, "a name is text");
  Person& person = state.people[session->email];
  // An empty text clears the name, while a missing one was refused above.
  person.name = name->empty() ? std::nullopt : std::optional(*name);
  answer(response, person_json(session->email, person));
}

void device_delete(State& state, const Request& request, Response& response) {
  auto session = state.session_of(request);
  if (!session) return refuse(response, 401, "that session is not known");
  const std::string device = request.matches[1];  // decoded: an id with "/" travels escaped
  // Erasing an unknown device does nothing, so deleting twice succeeds both times.
  state.devices[session->email].erase(device);
  // Both tests are needed: two people may have signed in on one computer with the same device id,
  // and only the caller's sessions there may end. If the caller deletes the device in use, this
  // very session goes too.
  std::erase_if(state.sessions, [&](const auto& entry) {
    return entry.second.email == session->email && entry.second.device_id == device;
  });
  answer(response, Json::object());
}

void devices_list(State& state, const Request& request, Response& response) {
  auto session = state.session_of(request);
  if (!session) return refuse(response, 401, "that session is not known");
  // A person without devices gets [] and not null.
  Json list = Json::array();
  for (const auto& [id, name] : state.devices[session->email]) list.push_back({{"id", id}, {"name", name}});
  answer(response, {{"devices", list}});
}

// Answers no real service gives, for the client's tests.
void fault_status(State&, const Request& request, Response& response) {
  const int status = std::stoi(request.matches[1]);
  const std::string kind = request.matches[2];
  response.status = status;
  // The kind picks the body: "error" wraps the text parameter in JSON, "text" sends it bare, and
  // "html" and "json" are fixed. Any other word leaves the body empty, with just the status.
  if (kind == "error") response.set_content(Json{{"error", request.get_param_value("text")}}.dump(), "application/json");
  else if (kind == "html") response.set_content("<html><body>busy</body></html>", "text/html");
  else if (kind == "json") response.set_content(R"({"ok":true})", "application/json");
  else if (kind == "text") response.set_content(request.get_param_value("text"), "text/plain");
}

void fault_redirect(State&, const Request& request, Response& response) {
  const int left = std::stoi(request.matches[1]);
  response.status = 302;
  // Each hop lowers the number by one, and 0 is the arrival. Starting at 2 means two redirects, 2
  // to 1 and 1 to 0, and then a 200 from the third request. A test can so place a chain just
  // within or beyond a client's limit.
  if (left <= 0) {
    response.status = 200;
    response.set_content(R"({"arrived":true})", "application/json");
    return;
  }
  response.set_header("Location", "/fault/redirect/" + std::to_string(left - 1));
}

void fault_away(State&, const Request&, Response& response) {
  response.status = 302;
  // Points at another host. The .invalid ending is reserved and resolves nowhere, so a client that
  // follows it reaches no real server.
  response.set_header("Location", "http://elsewhere.invalid/v1/org");
}

void fault_file(State&, const Request&, Response& response) {
  response.status = 302;
  // A redirect that leaves HTTP for another scheme, to show whether the client follows it.
  response.set_header("Location", "file:///etc/passwd");
}

// Starts of a sign-in whose single sign-on address or request is off; the
// client's base is "<base>/fault/start/<kind>".
void fault_start(State& state, const Request& request, Response& response) {
  const std::string kind = request.matches[1];
  // Repeats the client's own base, so that apart from "elsewhere" the addresses below stay under
  // it and only the one detail under test is off.
  const std::string base = state.base_url() + "/fault/start/" + kind;
  // "elsewhere" names another host, "otherpath" a wrong path under the right base, and "norequest"
  // leaves out the request id. Any other kind gets a well-formed answer.
  if (kind == "elsewhere") answer(response, {{"request", "r"}, {"sso", "https://elsewhere.invalid/v1/sso/begin?r=1"}});
  else if (kind == "otherpath") answer(response, {{"request", "r"}, {"sso", base + "/v1/other?r=1"}});
  else if (kind == "norequest") answer(response, {{"sso", base + "/v1/sso/begin?r=1"}});
  else answer(response, {{"request", "r"}, {"sso", base + "/v1/sso/begin?r=1"}});
}

void fault_hang(State& state, const Request&, Response& response) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits in steps of 20 ms and not in one long sleep, so that stopping the service ends the call
  // soon and not after the full 30 seconds.
  while (!state.stopping && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  answer(response, Json::object());
}

// The signed configuration the test put in "<dir>/remote-config.cfg1", as
// it stands; 404 while there is none.
void remote_config(State& state, const Request&, Response& response) {
  // Opened at each call, so a test can swap the document while the service runs. Binary mode keeps
  // the bytes unchanged, line ends included.
  std::ifstream in(state.options.dir / "remote-config.cfg1", std::ios::binary);
  if (!in) return refuse(response, 404, "no remote configuration");
  std::ostringstream text;
  text << in.rdbuf();
  response.status = 200;
  // Sent as read, without parsing, so a broken document reaches the client as it is.
  response.set_content(text.str(), "application/json");
}

// Telemetry batches: each accepted body is appended, one line, to
// "<dir>/telemetry/{queue}.jsonl" with the bytes as they came; while the
// file "<dir>/telemetry/fail" exists every batch gets a 500.
void telemetry_batch(State& state, const Request& request, Response& response) {
  // The route admits only "heartbeats" or "events", so the name can go into a file path. The same
  // word names the list that the body must hold.
  const std::string queue = request.matches[1];
  const auto folder = state.options.dir / "telemetry";
  std::filesystem::create_directories(folder);
  // Looked up for every batch and ahead of the body, so a test can switch the failure on and off,
  // and nothing is recorded while it lasts.
  if (std::filesystem::exists(folder / "fail")) return refuse(response, 500, "telemetry is down");
  auto body = body_of(request, response);
  if (!body) return;
  auto list = body->find(queue);
  if (list == body->end() || !list->is_array()) return refuse(response, 400, "no " + queue + " list");
  std::ofstream(folder / (queue + ".jsonl"), std::ios::app) << request.body << '\n';
  // Set only after the line is written; a refused batch leaves no trace in the file.
  response.status = 202;
}

}  // namespace

// The table is built on the first call and shared from then on; a function-local static is
// initialised once even when threads race for it. Callers get a const reference, so new rows
// belong in here or in the add_ functions.
const std::vector<Route>& routes() {
  static const std::vector<Route> table = [] {
    // The device pattern uses (.+) and not ([^/]+), because a decoded device id may itself contain
    // "/".
    std::vector<Route> rows = {
      {"POST", "/v1/auth/start", auth_start},
      {"POST", "/v1/auth/verify", auth_verify},
      {"POST", "/v1/auth/sso", auth_sso},
      {"GET", "/v1/sso/begin", sso_begin},
      {"PUT", "/v1/account", account_put},
      {"GET", "/v1/devices", devices_list},
      {"GET", "/v1/remote-config", remote_config},
      {"POST", R"(/v1/telemetry/(heartbeats|events))", telemetry_batch},
      {"DELETE", R"(/v1/devices/(.+))", device_delete},
      {"GET", R"(/fault/status/(\d+)/(\w+))", fault_status},
      {"POST", R"(/fault/status/(\d+)/(\w+))", fault_status},
      {"PUT", R"(/fault/status/(\d+)/(\w+))", fault_status},
      {"DELETE", R"(/fault/status/(\d+)/(\w+))", fault_status},
      {"GET", R"(/fault/redirect/(\d+))", fault_redirect},
      {"POST", R"(/fault/redirect/(\d+))", fault_redirect},
      {"GET", "/fault/away", fault_away},
      {"POST", R"(/fault/start/(\w+)/v1/auth/start)", fault_start},
      {"POST", "/fault/away", fault_away},
      {"POST", "/fault/file", fault_file},
      {"GET", "/fault/hang", fault_hang, true},
      {"POST", "/fault/hang", fault_hang, true},
    };
    // Both functions append to the same vector, so their rows follow the ones above.
    add_org_routes(rows);
    add_sync_routes(rows);
    return rows;
  }();
  return table;
}

}  // namespace cloud_standin
