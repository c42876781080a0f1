#include "korvaled/relayer/audit_sink.h"

namespace korvaled::relayer {

void AuditSink::record(audit::Action action) const {
  if (channel_ && channel_->send(action)) return;
  bridges_->record(action);
}

}  // namespace korvaled::relayer
