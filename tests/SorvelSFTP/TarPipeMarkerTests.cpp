// The marker wait and the reading of a remote ending, on real exec channels of a loopback sshd: each
// case runs a small shell script in place of the tar pipe's command and checks what the wait makes
// of its output, its exit and its silence.
#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "tests/SorvelSFTP/TarPipeRig.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;
namespace support = sorvel::testing;

namespace {

TarPipeServer& server()
{
    static TarPipeServer instance;
    return instance;
}

struct Outcome {
    std::optional<Bytes> rest;
    std::optional<TarUnavailableReason> reason;
};

// Waits for the marker of `script` run on an exec channel.
Outcome waitFor(UploaderRig& rig, const std::string& script, double timeout = 20)
{
    auto channel = rig.ssh->openExec(script);
    auto uploader = rig.uploader();
    Outcome outcome;
    try {
        outcome.rest = uploader.waitForMarker(*channel, timeout);
    } catch (const TarUnavailable& unavailable) {
        outcome.reason = unavailable.reason();
    }
    channel->close();
    return outcome;
}

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(TarPipeMarker, TheMarkerIsAcceptedOnlyAsAWholeLine)
{
    UploaderRig rig(server());
    support::LogRecorder log;
    struct Case {
        std::string script;
        std::string rest;
        std::string printedBefore; // the notice's "bytes", empty for none
    };
    const std::vector<Case> cases{
        {"printf 'SORVEL-TAR-1\\n'; sleep 30", "", ""},
        {"printf 'hello12\\nSORVEL-TAR-1\\nzq'; sleep 30", "zq", "8"},
        {"printf 'SORVEL-TA'; sleep 0.3; printf 'R-1\\n'; sleep 30", "", ""},
    };
    for (const auto& c : cases) {
        auto outcome = waitFor(rig, c.script);
        ASSERT_TRUE(outcome.rest) << c.script << ": " << (outcome.reason ? outcome.reason->description() : "");
        // What follows the marker line in the same read comes back; the rest may arrive in a later one.
        EXPECT_EQ(c.rest.rfind(text(*outcome.rest), 0), 0u) << text(*outcome.rest);
    }
    auto notices = log.withMessage("tar: shell printed text before the marker");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].params->at("bytes"), "8");
}

TEST(TarPipeMarker, OutputThatNeverBecomesAMarkerLine)
{
    UploaderRig rig(server());
    using R = TarUnavailableReason;
    // Text without a line feed right before the marker: never accepted, the timeout ends it.
    EXPECT_EQ(waitFor(rig, "printf 'abcSORVEL-TAR-1\\n'; sleep 30", 0.5).reason, R::noMarker(0.5));
    // Silence: the timer closes the channel while the read waits.
    EXPECT_EQ(waitFor(rig, "sleep 30", 0.5).reason, R::noMarker(0.5));
    EXPECT_EQ(waitFor(rig, "head -c 65537 /dev/zero | tr '\\0' x; sleep 30").reason, R::unexpectedOutput());
    // 65,536 bytes are read on: the end of the output decides.
    EXPECT_EQ(waitFor(rig, "head -c 65536 /dev/zero | tr '\\0' x; exit 0").reason, R::endedEarly(0, ""));
}

TEST(TarPipeMarker, AnEndBeforeTheMarkerTellsWhy)
{
    UploaderRig rig(server());
    support::LogRecorder log;
    using R = TarUnavailableReason;
    EXPECT_EQ(waitFor(rig, "printf '  sh: tar: not found\\n' >&2; exit 127").reason, R::tarMissing("sh: tar: not found"));
    EXPECT_EQ(waitFor(rig, "echo oops >&2; exit 3").reason, R::endedEarly(3, "oops"));
    // Killed by a signal: no exit status.
    EXPECT_EQ(waitFor(rig, "kill -9 $$").reason, R::endedEarly(std::nullopt, ""));
    auto notices = log.withMessage("tar: command ended before the marker");
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].params->at("status"), "127");
    EXPECT_EQ(notices[0].params->at("stderr"), "sh: tar: not found");
    EXPECT_EQ(notices[2].params->at("status"), "unknown");
}

TEST(TarPipeMarker, ACancelledWaitEndsAsCancelledOnceTheChannelCloses)
{
    UploaderRig rig(server());
    auto channel = rig.ssh->openExec("sleep 30");
    auto uploader = rig.uploader();
    auto wait = spawn([&] {
        CancellationHandler closeOnCancel([&] { channel->close(); });
        uploader.waitForMarker(*channel, 60);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wait.cancel();
    EXPECT_THROW(wait.get(), CancellationError);
}

TEST(TarPipeMarker, TarFailureReadsTheRemoteEndingUnlessCancelledOrDisconnected)
{
    UploaderRig rig(server());
    auto uploader = rig.uploader();
    auto failed = std::make_exception_ptr(ssh::SSHError::disconnected("channel closed"));

    auto channel = rig.ssh->openExec("echo '  tar: bad header ' >&2; exit 2");
    auto failure = uploader.tarFailure(failed, *channel, [&] { return TarPipeUploader::collectStderr(*channel); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, RemoteTarError(2, "tar: bad header"));

    auto other = rig.ssh->openExec("exit 2");
    EXPECT_FALSE(uploader.tarFailure(std::make_exception_ptr(CancellationError()), *other,
                                     [&] { return TarPipeUploader::collectStderr(*other); }));

    // A command that never ends is bounded by the window, which closes the channel.
    auto silent = rig.ssh->openExec("sleep 30");
    auto bounded = uploader.tarFailure(failed, *silent, [&] { return TarPipeUploader::collectStderr(*silent); });
    ASSERT_TRUE(bounded);
    EXPECT_EQ(*bounded, RemoteTarError(std::nullopt, ""));

    rig.client->shutdown();
    auto afterLoss = rig.ssh->openExec("exit 2");
    EXPECT_FALSE(uploader.tarFailure(failed, *afterLoss, [&] { return TarPipeUploader::collectStderr(*afterLoss); }));
}
