// What the statistics know they miss.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "platform/errors/try.h"
#include "platform/text/case.h"
#include "usage_db/db.h"

namespace usage_db {

namespace facts = usage_stats::facts;

namespace {

// One folder however it was written: "\" as "/", no "/" at the end, lower
// case, so that "C:\Work\App\" and "c:/work/app" meet.
std::string folder_key(std::string_view root) {
  std::string key(root);
  std::replace(key.begin(), key.end(), '\\', '/');
  while (!key.empty() && key.back() == '/') key.pop_back();
  return text::to_lower(key);
}

uint64_t non_negative(int64_t v) { return v < 0 ? 0 : static_cast<uint64_t>(v); }

}  // namespace

std::expected<uint64_t, Error> Db::late_calls() { return non_negative(TRY(meta_i64("late_calls"))); }

std::expected<uint64_t, Error> Db::unchecked_runs() { return non_negative(TRY(meta_i64("unchecked_runs"))); }

std::expected<Coverage, Error> Db::coverage() {
  Coverage out;
  {
    auto st = TRY(conn_.cached("SELECT fact FROM facts WHERE type = 'gap' ORDER BY at_ms, key"));
    while (TRY(st.step())) {
      // A row that does not read as a gap is left out: coverage never fails
      // on what one bad row says.
      auto envelope = facts::Envelope::decode(st.text(0));
      if (!envelope) continue;
      if (auto* gap = std::get_if<facts::Gap>(&envelope->fact)) out.gaps.push_back(std::move(*gap));
    }
  }
  {
    auto st =
        TRY(conn_.cached("SELECT coalesce(name, host_id) AS shown FROM hosts WHERE logs_off <> 0 ORDER BY shown"));
    while (TRY(st.step())) out.logs_off.emplace_back(st.text(0));
  }
  {
    struct Folder {
      std::string shown;
      std::vector<std::string> names;
    };
    std::map<std::string, Folder> folders;
    std::set<std::pair<std::string, std::string>> seen;
    // Insertion order, so that a folder shows as it was first stored.
    auto st = TRY(conn_.cached("SELECT root, project_id, coalesce(name, project_id) FROM projects ORDER BY rowid"));
    while (TRY(st.step())) {
      std::string key = folder_key(st.text(0));
      if (!seen.emplace(key, std::string(st.text(1))).second) continue;
      auto [it, added] = folders.try_emplace(key);
      if (added) it->second.shown = std::string(st.text(0));
      it->second.names.emplace_back(st.text(2));
    }
    for (auto& [key, folder] : folders) {
      if (folder.names.size() < 2) continue;
      std::sort(folder.names.begin(), folder.names.end());
      out.shared_roots.push_back(SharedRoot{std::move(folder.shown), std::move(folder.names)});
    }
  }
  out.late_calls = TRY(late_calls());
  out.unchecked_runs = TRY(unchecked_runs());
  return out;
}

}  // namespace usage_db
