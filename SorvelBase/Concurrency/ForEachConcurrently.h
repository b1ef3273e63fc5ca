// A task group with a limit: at most `limit` workers run the body over the items, in order of the
// items. The first error cancels the rest and is rethrown once every worker has stopped.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>

namespace sorvel {

// The index form every other form uses: body(i) for i in [0, count).
void forEachIndexConcurrently(std::size_t count, std::size_t limit, const std::function<void(std::size_t)>& body);

template <typename Range, typename Body> void forEachConcurrently(Range& items, std::size_t limit, Body&& body)
{
    auto first = std::begin(items);
    std::size_t count = static_cast<std::size_t>(std::distance(first, std::end(items)));
    forEachIndexConcurrently(count, limit, [&](std::size_t i) { body(*std::next(first, static_cast<std::ptrdiff_t>(i))); });
}

} // namespace sorvel
