#include "korvaled/terminals/attention_port.h"

namespace korvaled::terminals {

namespace {

class QuietTracker : public AttentionTracker {
 public:
  explicit QuietTracker(AttentionKind kind) : kind_(kind) {}
  void observe(std::span<const Observation>, std::uint64_t) override {}
  AttentionKind kind() const override { return kind_; }
  void set_kind(AttentionKind kind) override { kind_ = kind; }

 private:
  AttentionKind kind_;
};

class QuietHub : public AttentionHub {
 public:
  std::unique_ptr<AttentionTracker> track(std::string_view, AttentionKind kind, std::uint64_t) override {
    return std::make_unique<QuietTracker>(kind);
  }
  std::optional<std::string> hold_reason(std::string_view) override { return std::nullopt; }
};

}  // namespace

std::string_view kind_name(AttentionKind kind) {
  switch (kind) {
    case AttentionKind::Agent:
      return "agent";
    case AttentionKind::AgentHooks:
      return "agent_hooks";
    case AttentionKind::Shell:
      break;
  }
  return "shell";
}

std::shared_ptr<AttentionHub> quiet_attention() { return std::make_shared<QuietHub>(); }

}  // namespace korvaled::terminals
