// The fact keys of connections a server cannot serve, beside the fixed keys of ErrorIdentity.h: what
// each side offered when no algorithm is in common, and the end of an SFTP service that never answered.
#pragma once

namespace sorvel::IssueFact {

// No algorithm in common: what each side offered for that kind, names joined by ", ".
inline constexpr const char* clientAlgorithms = "clientAlgorithms";
inline constexpr const char* serverAlgorithms = "serverAlgorithms";
// "1": the server's SFTP service ended before it answered the session's first message.
inline constexpr const char* sftpServiceEnded = "sftpServiceEnded";

} // namespace sorvel::IssueFact
