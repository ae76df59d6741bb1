#pragma once
// Tells every window that the job list changed and is to be read again.

namespace vantrel::queue {

// Emits "queue-updated" with the payload null. Never fails towards the caller.
void emit_queue_updated();

}  // namespace vantrel::queue
