// Fuzz target: what the tar pipe makes of a server's standard error and of the text its shell printed:
// the log text, the excerpt the user reads, and the reasons and errors that carry them. Any bytes yield
// texts; nothing throws or over-reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SorvelSFTP/TarPipe/TarPipe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::sftp;
    const sorvel::Bytes bytes(data, data + size);
    const auto output = TarPipe::errorOutput(bytes);
    const std::string raw(reinterpret_cast<const char*>(data), size);
    static_cast<void>(TarPipe::excerpt(raw));
    static_cast<void>(TarPipe::excerpt(output));
    for (const auto& reason : {TarUnavailableReason::tarMissing(output), TarUnavailableReason::endedEarly(1, output),
                               TarUnavailableReason::endedEarly(std::nullopt, raw),
                               TarUnavailableReason::execRefused(raw), TarUnavailableReason::channelError(raw)}) {
        static_cast<void>(reason.description());
        static_cast<void>(reason.note());
    }
    RemoteTarError error(2, output);
    static_cast<void>(error.errorDescription());
    static_cast<void>(error.issueIdentity());
    return 0;
}
