#include "SorvelBase/Concurrency/TaskLocal.h"

namespace sorvel {

namespace detail {
namespace {
thread_local std::shared_ptr<const TaskLocalMap> threadLocals;
}
std::shared_ptr<const TaskLocalMap> currentTaskLocals() { return threadLocals; }
void setCurrentTaskLocals(std::shared_ptr<const TaskLocalMap> locals) { threadLocals = std::move(locals); }
} // namespace detail

TaskSnapshot TaskSnapshot::capture() { return {currentStopToken(), detail::currentTaskLocals()}; }

TaskSnapshotScope::TaskSnapshotScope(const TaskSnapshot& snapshot)
    : previousLocals_(detail::currentTaskLocals()), tokenScope_(snapshot.token)
{
    detail::setCurrentTaskLocals(snapshot.locals);
}

TaskSnapshotScope::~TaskSnapshotScope() { detail::setCurrentTaskLocals(std::move(previousLocals_)); }

} // namespace sorvel
