#pragma once
// Runs one function on a thread of its own with a stack of a chosen size,
// and waits for it.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace vantrel::platform {

// Starts a thread named `name` (at most 15 characters are kept) with a stack
// of `stack_bytes`, runs `body` on it and joins it. Fails, without running
// `body`, when the thread cannot be started; the text is the system's.
// `body` must not throw.
std::expected<void, std::string> run_on_own_stack(const std::string& name, std::size_t stack_bytes,
                                                  std::function<void()> body);

}  // namespace vantrel::platform
