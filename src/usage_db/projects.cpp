// Project folders and the projects with statistics.
#include "platform/errors/try.h"
#include "usage_db/db.h"
#include "usage_db/internal/dirty.h"

namespace usage_db {

std::expected<void, Error> Db::add_project_root(const ProjectRoot& root, const std::optional<std::string>& name) {
  {
    auto tx = TRY(sqlite::Transaction::begin(conn_));
    {
      // A folder named again takes the new layer and name, also absent ones.
      auto st = TRY(conn_.cached(
          "INSERT INTO projects (project_id, layer_id, root, name) VALUES (?, ?, ?, ?) "
          "ON CONFLICT (project_id, root) DO UPDATE SET layer_id = excluded.layer_id, name = excluded.name"));
      TRY(st.bind(1, root.project_id).bind(2, root.layer_id).bind(3, root.root).bind(4, name).run());
    }
    // Calls attributed by their working folder may belong here now.
    TRY(internal::mark(conn_, "cwd", ""));
    TRY(set_meta("derived_dirty", "1"));
    TRY(tx.commit());
  }
  drop_cache();
  return derive();
}

std::expected<std::vector<Project>, Error> Db::projects() {
  // The calls' project ids asked for as present, so that they are read
  // from the project index (which leaves out calls without one).
  auto st = TRY(conn_.cached(
      "SELECT ids.id, (SELECT name FROM projects WHERE project_id = ids.id AND name IS NOT NULL ORDER BY root LIMIT 1) "
      "FROM (SELECT project_id AS id FROM calls WHERE project_id IS NOT NULL UNION SELECT project_id FROM daily "
      "UNION SELECT project_id FROM tasks) AS ids WHERE ids.id IS NOT NULL AND ids.id <> '' ORDER BY ids.id"));
  std::vector<Project> out;
  while (TRY(st.step())) out.push_back(Project{std::string(st.text(0)), st.opt_text(1)});
  return out;
}

std::expected<bool, Error> Db::has_statistics(std::string_view project_id) {
  for (std::string_view sql : {"SELECT 1 FROM calls WHERE project_id = ? LIMIT 1",
                               "SELECT 1 FROM tasks WHERE project_id = ? LIMIT 1",
                               "SELECT 1 FROM daily WHERE project_id = ? LIMIT 1"}) {
    auto st = TRY(conn_.cached(sql));
    st.bind(1, project_id);
    if (TRY(st.step())) return true;
  }
  return false;
}

}  // namespace usage_db
