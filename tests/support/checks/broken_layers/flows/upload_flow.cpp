// A flow that reaches up into the commands: the layering check must refuse it.
#include "flows/upload_flow.h"
#include "commands/dispatcher.h"
#include "queue/queue_store.h"
