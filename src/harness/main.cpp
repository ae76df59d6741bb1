// vantrel-harness: drives the real core without windows, one JSON line a request.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "core/core.h"
#include "harness/harness.h"

int main() {
    // Replies and events own the standard output; everything else the
    // program prints goes to the standard error.
    std::fflush(stdout);
    int json_fd = ::dup(STDOUT_FILENO);
    if (json_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("vantrel-harness: dup");
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);

    auto out = std::make_shared<vantrel::harness::LineWriter>(json_fd);
    auto core = vantrel::Core::start(std::make_shared<vantrel::harness::PrintingEventSink>(out));
    if (!core) {
        std::cerr << "vantrel-harness: start-up failed: " << core.error() << '\n';
        return 1;
    }
    vantrel::harness::serve(std::cin, *out, (*core)->dispatcher());
    (*core)->wait_for_tasks();
    return 0;
}
