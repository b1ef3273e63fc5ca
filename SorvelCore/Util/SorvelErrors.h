// The mapping of errno values and of any caught error to the program's own error cases.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "SorvelBase/Errors/SorvelError.h"

namespace sorvel::core::SorvelErrors {

SorvelError posix(std::int32_t errnoValue, const std::string& path);
// An original of a move that changed while it was copied, and so was kept.
SorvelError originalChanged(const std::string& path);
// Whether the error is that one.
bool isOriginalChanged(const std::exception_ptr& error);
// Any error as a SorvelError; nothing is lost: unmapped errors keep their identity inside `system`.
SorvelError wrap(const std::exception_ptr& error, const std::string& path);

} // namespace sorvel::core::SorvelErrors

namespace sorvel::core {
// The first `limit` paths joined with ", ", and " …(+N)" for the N left out.
std::string logPaths(const std::vector<std::string>& paths, std::size_t limit = 20);
} // namespace sorvel::core
