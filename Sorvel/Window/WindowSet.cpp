#include "Sorvel/Window/WindowSet.h"

namespace sorvel::app {

namespace {

WindowSet*& currentSet()
{
    static WindowSet* set = nullptr;
    return set;
}

} // namespace

WindowSet* WindowSet::current()
{
    return currentSet();
}

void WindowSet::setCurrent(WindowSet* set)
{
    currentSet() = set;
}

} // namespace sorvel::app
