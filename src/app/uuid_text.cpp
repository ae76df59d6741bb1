/*
 * Has libuuid draw a random identifier and returns its lower-case text.
 */
#include "app/uuid_text.h"

#include <uuid/uuid.h>

namespace vantrel::app {

std::string new_uuid_v4() {
    uuid_t id;
    uuid_generate_random(id);
    // Room for 36 characters and the closing NUL.
    char text[37];
    uuid_unparse_lower(id, text);
    return std::string(text);
}

}  // namespace vantrel::app
