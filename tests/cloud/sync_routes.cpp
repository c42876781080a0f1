// The settings-sync calls of the stand-in: per person, documents by name
// holding only what the desktop sent (a sealed blob, or empty for a
// deletion) with its stamp and the sequence number of the change.
#include <algorithm>

#include "state.h"

namespace cloud_standin {
namespace {

using Request = httplib::Request;
using Response = httplib::Response;
using State = Service::State;

void sync_list(State& state, const Request& request, Response& response) {
  auto session = state.session_of(request);
  if (!session) return refuse(response, 401, "that session is not known");
  std::uint64_t since = 0;
  try {
    since = request.has_param("since") ? std::stoull(request.get_param_value("since")) : 0;
  } catch (const std::exception&) {
    return refuse(response, 400, "since is a number");
  }
  std::vector<Json> docs;
  for (const auto& [name, doc] : state.sync_docs[session->email]) {
    if (doc["seq"].get<std::uint64_t>() > since) docs.push_back(doc);
  }
  for (const Json& lie : state.sync_lies[session->email]) {
    if (lie["seq"].get<std::uint64_t>() > since) docs.push_back(lie);
  }
  std::sort(docs.begin(), docs.end(), [](const Json& a, const Json& b) { return a["seq"] < b["seq"]; });
  const std::uint64_t cursor = docs.empty() ? since : docs.back()["seq"].get<std::uint64_t>();
  answer(response, {{"docs", Json(docs)}, {"cursor", cursor}});
}

void sync_put_held(State& state, const Request& request, Response& response) {
  std::unique_lock lock(state.mutex);
  if (state.sync_let_through && *state.sync_let_through == 0) {
    ++state.sync_waiting;
    state.sync_changed.notify_all();
    state.sync_changed.wait(lock, [&] { return state.stopping || !state.sync_let_through; });
    --state.sync_waiting;
    if (state.stopping) return refuse(response, 503, "the service is stopping");
  } else if (state.sync_let_through) {
    --*state.sync_let_through;
  }
  auto session = state.session_of(request);
  if (!session) return refuse(response, 401, "that session is not known");
  auto body = Json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return refuse(response, 400, "the request is not a JSON object");
  auto stamp = body.find("updated_ms");
  auto blob = body.find("blob");
  if (stamp == body.end() || !stamp->is_number_unsigned() || blob == body.end() || !blob->is_string()) {
    return refuse(response, 400, "a sync document has updated_ms and blob");
  }
  const std::string name = raw_segment(request, 2);
  auto& docs = state.sync_docs[session->email];
  auto held = docs.find(name);
  const auto updated = stamp->get<std::uint64_t>();
  // An older stamp than the one held is answered with what is held, and so
  // is every put of a document the service keeps.
  const bool kept = state.sync_kept[session->email].contains(name) && held != docs.end();
  if (!kept && (held == docs.end() || held->second["updated_ms"].get<std::uint64_t>() <= updated)) {
    docs[name] =
        Json{{"name", name}, {"updated_ms", updated}, {"blob", blob->get<std::string>()}, {"seq", ++state.sync_seq}};
  }
  answer(response, docs[name]);
}

}  // namespace

void add_sync_routes(std::vector<Route>& table) {
  const Route rows[] = {
      {"GET", "/v1/sync", sync_list},
      {"PUT", R"(/v1/sync/([^/]+))", sync_put_held, true},
  };
  table.insert(table.end(), std::begin(rows), std::end(rows));
}

}  // namespace cloud_standin
