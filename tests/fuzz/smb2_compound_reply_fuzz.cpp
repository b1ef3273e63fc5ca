// Reply frames as the compound bookkeeping takes them: a few compounds wait for message ids 0 to 9
// (some replies kept whole), the frame is walked, every complete compound is handed out, and the
// kept replies are read as the upload reads them (a CREATE's file id, a WRITE's count).
#include <cstddef>
#include <cstdint>

#include "SorvelCore/Network/SMB2/SMB2Compounds.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::core;
    SMB2CompoundBook book;
    constexpr std::uint16_t create = 0x0005;
    constexpr std::uint16_t close = 0x0006;
    constexpr std::uint16_t write = 0x0009;
    constexpr std::uint16_t setInfo = 0x0011;
    book.expect({{0, create}, {1, write}, {2, close}});
    book.expect({{3, write}});
    book.expect({{4, create}, {5, write}, {6, setInfo}, {7, close}, {8, create}, {9, close}});
    book.keepReplyOf = {0, 1, 3, 4, 5};
    try {
        // Half the input as one frame, the rest as the next, as two reads would give them.
        const SMB2View input(data, size);
        book.take(input.first(size / 2), [](SMB2View, const SMB2Header&) {});
        book.take(input.subspan(size / 2), [](SMB2View, const SMB2Header&) {});
    } catch (const SMB2Error&) {
    }
    while (book.hasAnswered()) {
        (void)book.next();
    }
    for (const auto& [id, reply] : book.keptReplies) {
        try {
            if (id == 0 || id == 4) {
                (void)SMB2Wire::createResponseFileId(reply);
            } else {
                (void)SMB2Wire::writeResponseCount(reply);
            }
        } catch (const SMB2Error&) {
        }
    }
    return 0;
}
