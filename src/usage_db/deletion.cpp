// Deleting all statistics, or those of one project.
#include <map>
#include <set>
#include <string>

#include "platform/errors/try.h"
#include "usage_db/db.h"

namespace usage_db {

std::expected<void, Error> Db::delete_all() {
  drop_cache();
  {
    auto tx = TRY(sqlite::Transaction::begin(conn_));
    TRY(conn_.exec(
        "DELETE FROM calls; DELETE FROM facts; DELETE FROM tasks; DELETE FROM tasks_rolled; DELETE FROM daily; "
        "DELETE FROM layers; DELETE FROM projects; DELETE FROM hosts; DELETE FROM enabled_periods; "
        "DELETE FROM dirty; DELETE FROM meta WHERE key <> 'schema_version'"));
    TRY(tx.commit());
  }
  TRY(conn_.exec("VACUUM"));
  return {};
}

namespace {

// Prefix tests bind the prefix and compare that many leading bytes, so
// that "%" or "_" in a project id match only themselves.
constexpr std::string_view kProjectPeers =
    "SELECT peer_id FROM calls WHERE project_id = ?1 AND peer_id IS NOT NULL "
    "UNION SELECT recipient_peer FROM tasks WHERE project_id = ?1 AND recipient_peer IS NOT NULL "
    "UNION SELECT peer_id FROM facts WHERE peer_id IS NOT NULL AND substr(peer_id, 1, length(?2)) = ?2";

struct SessionPeers {
  bool inside = false;
  bool outside = false;
};

}  // namespace

std::expected<void, Error> Db::delete_project(std::string_view project_id) {
  drop_cache();
  std::string id(project_id);
  // Terminal peer ids and task keys begin with their project id and a
  // colon; the colon keeps project "a" from matching project "ab".
  std::string prefix = id + ":";
  std::string direct_prefix = "direct:" + id + ":";
  {
    auto tx = TRY(sqlite::Transaction::begin(conn_));
    std::set<std::string, std::less<>> peers;
    {
      auto st = TRY(conn_.prepare(kProjectPeers));
      st.bind(1, id).bind(2, prefix);
      while (TRY(st.step())) peers.emplace(st.text(0));
    }
    // A session is the project's only when every peer it was bound to is.
    std::map<std::string, SessionPeers, std::less<>> sessions;
    {
      auto st = TRY(conn_.prepare("SELECT session, peer_id FROM facts WHERE type = 'binding'"));
      while (TRY(st.step())) {
        SessionPeers& s = sessions[std::string(st.text(0))];
        (peers.contains(st.text(1)) ? s.inside : s.outside) = true;
      }
    }
    for (const auto& [session, seen] : sessions) {
      if (!seen.inside || seen.outside) continue;
      auto st = TRY(
          conn_.cached("DELETE FROM facts WHERE session = ? AND type IN ('compaction', 'vendor_total', 'uncounted', "
                       "'binding')"));
      TRY(st.bind(1, session).run());
    }
    for (const std::string& peer : peers) {
      auto st = TRY(conn_.cached("DELETE FROM facts WHERE peer_id = ?"));
      TRY(st.bind(1, peer).run());
    }
    for (std::string_view sql :
         {"DELETE FROM calls WHERE project_id = ?", "DELETE FROM daily WHERE project_id = ?",
          "DELETE FROM tasks WHERE project_id = ?", "DELETE FROM layers WHERE project_id = ?",
          "DELETE FROM projects WHERE project_id = ?"}) {
      auto st = TRY(conn_.cached(sql));
      TRY(st.bind(1, id).run());
    }
    {
      auto st =
          TRY(conn_.cached("DELETE FROM tasks_rolled WHERE substr(task_key, 1, length(?1)) = ?1 "
                           "OR substr(task_key, 1, length(?2)) = ?2"));
      TRY(st.bind(1, prefix).bind(2, direct_prefix).run());
    }
    TRY(tx.commit());
  }
  TRY(conn_.exec("VACUUM"));
  return {};
}

}  // namespace usage_db
