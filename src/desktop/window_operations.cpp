#include "desktop/window_operations.h"

#include <cmath>

namespace vantrel::desktop {

double scale_factor_or_fallback(WindowOperations& windows, std::string_view label) {
    const auto scale = windows.scale_factor(label);
    // A scale that is not a positive number cannot divide a length either.
    if (!scale || !std::isfinite(*scale) || *scale <= 0) return kFallbackScaleFactor;
    return *scale;
}

}  // namespace vantrel::desktop
