// What a copy onto a share names when it gives up on a server that did not answer: a request still
// unanswered may run later, so the item it makes or changes may still appear under its name after the
// copy has ended. Each such item is one issue with the remedy to delete it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::core::LateWrites {

// The issue for `path` (a local path on the mount): "may still appear on the share: the server did
// not answer for N s", N the whole seconds of `unanswered`. With `onServer`, `path` is the server's own
// (an SFTP server's) and the issue says "on the server".
TransferIssue issue(const std::string& path, std::chrono::steady_clock::duration unanswered,
                    bool onServer = false);
// Whether `issue` is one of those.
bool isOne(const TransferIssue& issue);
// Hands the issue to the operation's context, or logs it when there is none.
void report(const std::shared_ptr<TransferContext>& transfer, const TransferIssue& issue);

} // namespace sorvel::core::LateWrites
