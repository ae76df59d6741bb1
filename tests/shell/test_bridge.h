#pragma once
// A page bridge over a dispatcher of the test's own commands, with the real
// access table, for tests that open windows.

#include <memory>
#include <stdexcept>

#include "commands/worker_pool.h"
#include "config/capability_table.h"
#include "shell/bridge/event_fanout.h"
#include "shell/bridge/page_bridge.h"

namespace vantrel::shell::test {

inline BridgeSecret test_secret() {
    auto secret = BridgeSecret::generate();
    if (!secret) throw std::runtime_error(secret.error());
    return std::move(*secret);
}

struct TestBridge {
    explicit TestBridge(unsigned threads = 2)
        : pool(threads),
          dispatcher(pool),
          events(EventFanOut::create()),
          bridge(dispatcher, config::capability_table(), events, test_secret()) {}

    commands::WorkerPool pool;
    commands::CommandDispatcher dispatcher;
    std::shared_ptr<EventFanOut> events;
    PageBridge bridge;
};

}  // namespace vantrel::shell::test
