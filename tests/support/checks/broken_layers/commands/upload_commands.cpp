// A command that calls a flow and a subsystem: allowed.
#include "commands/dispatcher.h"
#include "flows/upload_flow.h"
#include "queue/queue_store.h"
