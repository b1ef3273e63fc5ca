// SMB2 headers of a received frame: every header of a compound, walked as a client walks them, and
// the signature check of each message.
#include <cstddef>
#include <cstdint>

#include "SorvelCore/Network/SMB2/SMB2Error.h"
#include "SorvelCore/Network/SMB2/SMB2Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::core;
    const SMB2View frame(data, size);
    std::size_t offset = 0;
    try {
        for (int element = 0; element < 64; ++element) {
            const SMB2Header header = SMB2Header::decode(frame, offset);
            const std::size_t end =
                header.nextCommand != 0 && header.nextCommand <= size - offset ? offset + header.nextCommand : size;
            SMB2Wire::verifySMB2(frame.subspan(offset, end - offset), SMB2Bytes(16, 0x42));
            if (header.nextCommand == 0 || end == size) {
                break;
            }
            offset = end;
        }
    } catch (const SMB2Error&) {
    }
    return 0;
}
