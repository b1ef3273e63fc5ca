/*
 * Passes each channel operation to the shared connection together with the channel's id, and
 * closes the channel when the handle is destroyed.
 */
#include "SorvelSSH/Channels/SSHSessionChannel.h"

#include "SorvelSSH/Transport/SSHClient.h"

namespace sorvel::ssh {

SSHSessionChannel::SSHSessionChannel(std::shared_ptr<SSHClient> client, std::uint32_t id, std::string kind)
    : client_(std::move(client)), id_(id), kind_(std::move(kind))
{
}

SSHSessionChannel::~SSHSessionChannel()
{
    // This also runs after an explicit `close()`, so `closeChannel` has to accept an id that was
    // closed before.
    client_->closeChannel(id_);
}

std::optional<Bytes> SSHSessionChannel::read()
{
    return client_->channelRead(id_);
}

bool SSHSessionChannel::deliverTo(Consumer consumer)
{
    client_->channelDeliverTo(id_, std::move(consumer));
    // There is no refusal by return value: a consumer that cannot be registered can be reported
    // only by an exception.
    return true;
}

void SSHSessionChannel::write(const Bytes& data)
{
    client_->channelWrite(id_, data);
}

void SSHSessionChannel::write(ByteView data)
{
    client_->channelWrite(id_, data);
}

void SSHSessionChannel::sendEOF()
{
    client_->channelSendEOF(id_);
}

void SSHSessionChannel::close() noexcept
{
    client_->closeChannel(id_);
}

std::optional<Bytes> SSHSessionChannel::readStderr()
{
    return client_->channelReadStderr(id_);
}

std::int32_t SSHSessionChannel::exitStatus()
{
    return client_->channelExitStatus(id_);
}

std::uint64_t SSHSessionChannel::stderrBytesDropped() const
{
    return client_->channelStderrDropped(id_);
}

} // namespace sorvel::ssh
