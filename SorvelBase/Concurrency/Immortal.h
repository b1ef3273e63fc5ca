// A static that is never destroyed, for what threads and the destructors of other statics may still
// reach at the very end of the process:
//     static Immortal<Registry> registry;   ...   registry.value
#pragma once

#include <utility>

namespace sorvel {

template <typename T> union Immortal {
    T value;

    template <typename... Arguments> explicit Immortal(Arguments&&... arguments)
        : value(std::forward<Arguments>(arguments)...)
    {
    }
    ~Immortal() {}
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;
};

} // namespace sorvel
