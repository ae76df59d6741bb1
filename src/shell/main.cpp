// The desktop program: the core plus its windows, whose pages are the
// embedded web interface. See shell/program.h for what it does in order,
// and shell/launch_options.h for the test build's hooks.

#include "shell/launch_options.h"
#include "shell/program.h"

int main(int argc, char** argv) {
    return vantrel::shell::run_program(argc, argv, vantrel::shell::launch_options(argc, argv));
}
