// The description of the SMB2Error a body throws ("connectionFailed(EOF)", "unsupported", …), or
// "no SMB2Error" when it throws none: how the SMB2 tests compare outcomes with the exact texts.
#pragma once

#include <functional>
#include <string>

#include "SorvelCore/Network/SMB2/SMB2Error.h"

namespace sorvel::testing {

inline std::string smb2Failure(const std::function<void()>& body)
{
    try {
        body();
    } catch (const core::SMB2Error& error) {
        return error.what();
    }
    return "no SMB2Error";
}

} // namespace sorvel::testing
