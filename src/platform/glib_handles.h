#pragma once
// Deleters that let std::unique_ptr own GLib's objects and errors.

#include <glib-object.h>

namespace vantrel::platform {

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

}  // namespace vantrel::platform
