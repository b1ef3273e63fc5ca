#include "SorvelCore/Operations/OperationFailure.h"

#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelCore/Util/SorvelErrors.h"

namespace sorvel::core {

OperationFailure::OperationFailure(std::exception_ptr underlying,
                                   std::shared_ptr<const OperationResult> partialResult)
    : underlying_(std::move(underlying)), partialResult_(std::move(partialResult)),
      description_(SorvelErrors::wrap(underlying_, {}).errorDescription())
{
}

ErrorIdentity OperationFailure::issueIdentity() const
{
    return SorvelErrors::wrap(underlying_, {}).issueIdentity();
}

bool OperationFailure::isCancelled() const { return isCancellation(underlying_); }

} // namespace sorvel::core
