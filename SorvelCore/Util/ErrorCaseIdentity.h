// The identity of a case of an error enumeration of the core's own ("SorvelCore.VolumeError"): the
// platform's other domain, the case's place in the enumeration as code, its description as message and
// the type named as the error domain fact, as such an error reaches the explainer.
#pragma once

#include <cstdint>
#include <string>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel::core {

inline ErrorIdentity errorCaseIdentity(std::string type, std::int64_t index, std::string message)
{
    return ErrorIdentity{IssueDomain::other, index, std::move(message), std::nullopt,
                         {{IssueFact::nsErrorDomain, std::move(type)}}};
}

} // namespace sorvel::core
