// Cost of one synchronous command call through the dispatcher, argument
// decoding included: the page's 50 ms level polling goes through this path.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "commands/dispatcher.h"
#include "commands/worker_pool.h"

namespace {

using namespace vantrel::commands;

void BM_SyncCommandWithTwoTextArguments(benchmark::State& state) {
    WorkerPool pool(1);
    CommandDispatcher dispatcher(pool);
    dispatcher.add<std::string, std::optional<std::string>>(
        "log_write", CommandKind::Sync, {"level", "message"},
        [](std::string level, std::optional<std::string> message) -> CommandReply {
            return static_cast<double>(level.size() + (message ? message->size() : 0));
        });
    const Json args = {{"level", "warn"}, {"message", "le micro est silencieux depuis 30 s"}};
    for (auto _ : state) {
        dispatcher.dispatch("log_write", args, CallContext{"main"},
                            [](CommandReply reply) { benchmark::DoNotOptimize(reply); });
    }
}
BENCHMARK(BM_SyncCommandWithTwoTextArguments);

}  // namespace
