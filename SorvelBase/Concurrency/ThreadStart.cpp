#include "SorvelBase/Concurrency/ThreadStart.h"

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Text/Localization.h"

namespace sorvel {

void throwThreadStartFailure(const std::system_error& failure)
{
    int code = failure.code().value();
    auto identity = ErrorIdentity::posix(code);
    identity.message = L("Could not start a thread: %@", POSIXText::message(code));
    throw SorvelError::system(std::move(identity));
}

} // namespace sorvel
