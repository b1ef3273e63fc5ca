// Reply frames as the compound bookkeeping takes them: a few compounds wait for message ids 0 to 9
// (some replies kept whole), the frame is walked, and every complete compound is handed out.
#include <cstddef>
#include <cstdint>

#include "SorvelCore/Network/SMB2/SMB2Compounds.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::core;
    SMB2CompoundBook book;
    book.expect({0, 1, 2});
    book.expect({3});
    book.expect({4, 5, 6, 7, 8, 9});
    book.keepReplyOf = {0, 3, 4};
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
    return 0;
}
