#include "commands/frontend_ready.h"

#include <atomic>

namespace vantrel::commands {
namespace {

std::atomic<bool> mounted{false};

}  // namespace

bool frontend_mounted() { return mounted.load(); }

void mark_frontend_mounted() { mounted.exchange(true); }

}  // namespace vantrel::commands
