#include "korvaled/terminals/usage_port.h"

namespace korvaled::terminals {

namespace {

class QuietUsage : public UsageHub {
 public:
  void watch(std::string_view, const std::optional<std::string>&, const EnvPairs&) override {}
  std::optional<std::string> usage_hold(std::string_view, std::int64_t) override { return std::nullopt; }
  std::optional<std::uint64_t> tokens(std::string_view, std::uint64_t) override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<UsageHub> quiet_usage() { return std::make_shared<QuietUsage>(); }

}  // namespace korvaled::terminals
