// The one test of whether an error means that the user cancelled. A cancellation is never shown or
// logged as a failure.
#pragma once

#include <exception>

namespace sorvel {

bool isCancellation(const std::exception_ptr& error);
bool isCancellation(const std::exception& error);

} // namespace sorvel
