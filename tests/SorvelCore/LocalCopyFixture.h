// The fixture tree the copy tests copy, rsync as the judge of a faithful copy, and the transfer
// context of a copy that goes on after errors.
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "SorvelLog/Transfer/TransferContext.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {

// Links (also dangling), a FIFO, folder modes 0555 and 1777, attributes, nanosecond times, a name that
// is not UTF-8 and "._" files with and without their main file.
inline void buildFixture(const std::string& root)
{
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/sub").c_str(), 0755);
    ::mkdir((root + "/sticky").c_str(), 0755);
    writeFile(root + "/a.txt", std::string(100000, 'a'));
    writeFile(root + "/._a.txt", "apple double");
    writeFile(root + "/._lonely", "x");
    writeFile(root + "/sub/caf\xe9\xff", "latin1 name", 0600);
    writeFile(root + "/sub/exec.sh", "#!/bin/sh\n", 0751);
    ::symlink("a.txt", (root + "/link").c_str());
    ::symlink("missing", (root + "/dangling").c_str());
    ::mkfifo((root + "/fifo").c_str(), 0640);
    ::setxattr((root + "/a.txt").c_str(), "user.colour", "red", 3, 0);
    ::setxattr((root + "/sub").c_str(), "user.folder", "yes", 3, 0);
    struct timespec times[2] = {{1500000000, 111111111}, {1600000000, 222222222}};
    ::utimensat(AT_FDCWD, (root + "/a.txt").c_str(), times, 0);
    ::utimensat(AT_FDCWD, (root + "/link").c_str(), times, AT_SYMLINK_NOFOLLOW);
    ::chmod((root + "/sticky").c_str(), 01777);
    ::chmod((root + "/sub").c_str(), 0555);
    ::utimensat(AT_FDCWD, (root + "/sub").c_str(), times, 0);
}

inline std::string rsyncDifferences(const std::string& a, const std::string& b)
{
    ToolResult r = runTool({"rsync", "-aXn", "-i", "--checksum", a + "/", b + "/"});
    return r.status == 0 ? r.output : "rsync failed: " + r.output;
}

// A context that goes on after errors, as an operation's would.
inline std::shared_ptr<TransferContext> continuingContext(TransferContext::IssueHandler onIssue = {},
                                                          TransferContext::FatalHandler onFatal = {})
{
    return TransferContext::make(nullptr, true, std::move(onIssue), std::move(onFatal));
}

} // namespace sorvel::testing
