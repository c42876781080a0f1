#include "usage_db/schema.h"

namespace usage_db {

namespace {

// Version 1: every table. Facts other than calls stay few and are read
// whole; calls are many and indexed for the reports' and the attribution's
// lookups. The dirty marks are their key alone, so they need no row id
// beside it (one b-tree per mark, not two).
constexpr std::string_view kTables = R"sql(
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE hosts (
  host_id TEXT PRIMARY KEY,
  spool_id TEXT NOT NULL,
  last_seq INTEGER NOT NULL,
  last_pull_ms INTEGER
);
CREATE TABLE enabled_periods (
  from_ms INTEGER NOT NULL,
  to_ms INTEGER
);
CREATE TABLE projects (
  project_id TEXT NOT NULL,
  layer_id TEXT,
  root TEXT NOT NULL,
  name TEXT,
  PRIMARY KEY (project_id, root)
);
CREATE TABLE facts (
  key TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  host_id TEXT NOT NULL,
  peer_id TEXT,
  session TEXT,
  at_ms INTEGER NOT NULL,
  fact TEXT NOT NULL
);
CREATE INDEX facts_peer ON facts (peer_id);
CREATE INDEX facts_session ON facts (session);
CREATE INDEX facts_type ON facts (type);
CREATE TABLE calls (
  id INTEGER PRIMARY KEY,
  key TEXT NOT NULL UNIQUE,
  host_id TEXT NOT NULL,
  agent TEXT NOT NULL,
  session TEXT NOT NULL,
  model TEXT,
  at_ms INTEGER NOT NULL,
  day TEXT NOT NULL,
  kind TEXT NOT NULL,
  status TEXT NOT NULL,
  input INTEGER NOT NULL,
  output INTEGER NOT NULL,
  cache_read INTEGER NOT NULL,
  cache_write_short INTEGER NOT NULL,
  cache_write_long INTEGER NOT NULL,
  cache_write_unknown INTEGER NOT NULL,
  reasoning INTEGER NOT NULL,
  tool_calls INTEGER,
  duration_ms INTEGER,
  context_tokens INTEGER,
  context_window INTEGER,
  fact TEXT NOT NULL,
  run_start_ms INTEGER,
  peer_id TEXT,
  project_id TEXT,
  canvas_id TEXT,
  layer_id TEXT,
  role TEXT,
  task_key TEXT,
  attributed_by TEXT,
  binding_by TEXT,
  task_by TEXT,
  class TEXT NOT NULL DEFAULT 'none',
  is_rework INTEGER NOT NULL DEFAULT 0,
  approx INTEGER NOT NULL DEFAULT 0,
  in_shares INTEGER NOT NULL DEFAULT 0,
  cost_usd REAL,
  price_version TEXT
);
CREATE INDEX calls_project ON calls (project_id, at_ms);
CREATE INDEX calls_task ON calls (task_key);
CREATE INDEX calls_session ON calls (session, agent, at_ms);
CREATE INDEX calls_peer ON calls (peer_id, at_ms);
CREATE INDEX calls_time ON calls (at_ms);
CREATE TABLE dirty (
  kind TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (kind, value)
) WITHOUT ROWID;
CREATE TABLE tasks (
  task_key TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  status TEXT NOT NULL,
  project_id TEXT,
  canvas_id TEXT,
  layer_id TEXT,
  recipient_peer TEXT,
  sender_peer TEXT,
  role TEXT,
  agent TEXT,
  parent_key TEXT,
  rework_of_key TEXT,
  superseded_by_key TEXT,
  created_ms INTEGER,
  delivered_ms INTEGER,
  started_ms INTEGER,
  start_by TEXT,
  ended_ms INTEGER,
  input INTEGER NOT NULL,
  output INTEGER NOT NULL,
  cache_read INTEGER NOT NULL,
  cache_write INTEGER NOT NULL,
  cost_usd REAL,
  cost_unknown_tokens INTEGER NOT NULL,
  calls INTEGER NOT NULL,
  tool_calls INTEGER NOT NULL,
  peak_context_ratio REAL,
  compactions INTEGER NOT NULL
);
CREATE INDEX tasks_project ON tasks (project_id, created_ms);
CREATE TABLE tasks_rolled (
  task_key TEXT PRIMARY KEY,
  agent TEXT,
  input INTEGER NOT NULL,
  output INTEGER NOT NULL,
  cache_read INTEGER NOT NULL,
  cache_write INTEGER NOT NULL,
  cost_usd REAL,
  cost_unknown_tokens INTEGER NOT NULL,
  calls INTEGER NOT NULL,
  tool_calls INTEGER NOT NULL,
  peak_context_ratio REAL,
  compactions INTEGER NOT NULL
);
CREATE TABLE layers (
  project_id TEXT NOT NULL,
  layer_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  name TEXT,
  created_ms INTEGER,
  archived_ms INTEGER,
  outcome TEXT,
  merge_method TEXT,
  merged_ms INTEGER,
  lines_added INTEGER,
  lines_removed INTEGER,
  PRIMARY KEY (project_id, layer_id)
);
CREATE TABLE daily (
  day TEXT NOT NULL,
  project_id TEXT NOT NULL,
  canvas_id TEXT NOT NULL,
  layer_id TEXT NOT NULL,
  role TEXT NOT NULL,
  agent TEXT NOT NULL,
  model TEXT NOT NULL,
  status_class TEXT NOT NULL,
  is_rework INTEGER NOT NULL,
  in_shares INTEGER NOT NULL,
  calls INTEGER NOT NULL,
  input INTEGER NOT NULL,
  output INTEGER NOT NULL,
  cache_read INTEGER NOT NULL,
  cache_write INTEGER NOT NULL,
  reasoning INTEGER NOT NULL,
  cost_usd REAL NOT NULL,
  cost_unknown_tokens INTEGER NOT NULL,
  approx_tokens INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, project_id, canvas_id, layer_id, role, agent, model, status_class, is_rework, in_shares)
);
)sql";

// Version 2: what a host said of itself, and the connection it is pulled
// over, so its cursor is found before its first batch of a run names it.
constexpr std::string_view kHostDetails = R"sql(
ALTER TABLE hosts ADD COLUMN name TEXT;
ALTER TABLE hosts ADD COLUMN logs_off INTEGER NOT NULL DEFAULT 0;
ALTER TABLE hosts ADD COLUMN hub TEXT;
)sql";

// Version 3: the commit a layer was found squash-merged as, so that a twin
// layer with the same change is not found merged by that same commit.
constexpr std::string_view kMergeCommit = R"sql(
ALTER TABLE layers ADD COLUMN merge_commit TEXT;
)sql";

// Version 4: a call's `fact` text holds only the members its columns do not,
// so that a row carries each value once. Rows written before keep the whole
// call and read as they stand, so no table changes; the step is there for
// the version, which a build that reads only whole texts must refuse.
constexpr std::string_view kCallRest = R"sql(
SELECT 1;
)sql";

}  // namespace

const std::array<std::string_view, SCHEMA_VERSION> MIGRATIONS = {kTables, kHostDetails, kMergeCommit, kCallRest};

}  // namespace usage_db
