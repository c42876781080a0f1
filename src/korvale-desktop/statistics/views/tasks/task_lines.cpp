#include "korvale-desktop/statistics/views/tasks/task_lines.h"

#include "korvale-desktop/statistics/views/labels.h"

namespace korvale_desktop::statistics::views {

TaskLine task_line(const usage_db::report::TaskStat& task, const std::vector<usage_db::report::LayerStat>& layers) {
  const ::usage_stats::exports::TaskRow& r = task.row;
  TaskLine line;
  line.key = r.task_key;
  if (r.started) line.started = r.started->unix_ms;
  // Timed from when it was handed over, as its sender waited for it, not
  // from when its agent began on it.
  const auto& from = r.created && (!r.started || r.created->unix_ms <= r.started->unix_ms) ? r.created : r.started;
  if (from && r.ended) line.duration = r.ended->unix_ms - from->unix_ms;
  line.role = r.role && !r.role->empty() ? *r.role : "No role";
  line.agent = r.agent ? *r.agent : std::string(kNone);
  line.peer = r.recipient_peer;
  // A task taken up that no call of its agent's logs was tied to says so:
  // its program's logs were not read, named no session of its terminal, or
  // it stopped before its model answered.
  if (r.calls == 0 && r.input + r.output + r.cache_read + r.cache_write == 0 && r.status != "open") {
    line.model = std::string(kNoCallTied);
  } else {
    line.model = task.top_model ? *task.top_model : std::string(kNone);
  }
  line.status = r.status;
  line.status_text = status_label(r.status);
  if (r.status == "superseded" || r.status == "abandoned" || r.status == "interrupted") {
    line.tone = "warning";
  } else if (r.status == "failed") {
    line.tone = "danger";
  }
  line.amount = {.input = r.input,
                 .output = r.output,
                 .cache_read = r.cache_read,
                 .cache_write_unknown = r.cache_write,
                 .cost_usd = r.cost_usd.value_or(0),
                 .cost_unknown_tokens = r.cost_unknown_tokens};
  line.cost_known = r.cost_usd.has_value();
  line.cost_text = r.cost_usd ? cost(line.amount) : std::string(kNone);
  line.layer = layer_name(layers, r.layer_id ? std::string_view(*r.layer_id) : std::string_view());
  line.redoes = r.rework_of_key;
  line.peak_context = r.peak_context_ratio;
  line.calls = r.calls;
  line.tool_calls = r.tool_calls;
  line.compactions = r.compactions;
  line.approximate = r.approximate;
  line.direct = r.kind == "direct";
  return line;
}

bool TaskLines::keeps(const usage_db::report::TaskStat& task) const {
  const bool direct = task.row.kind == "direct";
  if (kind_ == KindFilter::Delegated && direct) return false;
  if (kind_ == KindFilter::Direct && !direct) return false;
  return !status_ || task.row.status == *status_;
}

void TaskLines::iterator::settle() {
  while (at_ < owner_->tasks_.size() && !owner_->keeps(owner_->tasks_[at_])) ++at_;
  if (at_ < owner_->tasks_.size()) line_ = task_line(owner_->tasks_[at_], *owner_->layers_);
}

}  // namespace korvale_desktop::statistics::views
