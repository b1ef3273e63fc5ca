// What every action of the local provider starts with: the path behind the location it is given, and
// its blocking work run off the calling task with a flag that the task's cancellation sets.
#pragma once

#include <string>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::core {

// A server location fails with SorvelError::unsupported("remote location given to the local provider"),
// before anything is logged; the applications view stands for "/Applications".
std::string localPath(const FileLocation& location);

// Runs `work(flag)` through offload; the flag is set when the calling task is cancelled, for the
// blocking loops inside to poll.
template <typename Work> auto offloadCancellable(Work&& work)
{
    CancelFlag flag;
    CancellationHandler handler([&flag] { flag.cancel(); });
    return offload([&] { return work(flag); });
}

} // namespace sorvel::core
