#include "shell/page_bridge.h"

#include "shell/event_plugin.h"

namespace vantrel::shell {

PageBridge::PageBridge(const commands::CommandDispatcher& dispatcher, const config::CapabilityTable& table,
                       std::shared_ptr<EventFanOut> events, BridgeSecret secret)
    : secret_(std::move(secret)),
      script_(bridge_script(secret_)),
      events_(std::move(events)),
      router_(dispatcher, table, plugins_, secret_) {
    add_event_plugin(plugins_, events_);
}

}  // namespace vantrel::shell
