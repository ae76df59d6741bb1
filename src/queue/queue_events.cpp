/*
 * Sends the event without data; listeners fetch the list themselves.
 */
#include "queue/queue_events.h"

#include "app/event_sink.h"

namespace vantrel::queue {

void emit_queue_updated() { emit_event("queue-updated", nullptr); }

}  // namespace vantrel::queue
