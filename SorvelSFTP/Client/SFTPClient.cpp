#include "SorvelSFTP/Client/SFTPClient.h"

#include <chrono>
#include <charconv>

#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/TarPipe/TarPipe.h"
#include "SorvelSFTP/Types/SFTPExtensionName.h"
#include "SorvelSFTP/Wire/SFTPExtensionPayload.h"

namespace sorvel::sftp {

namespace {

bool isOK(const SFTPResponse& reply)
{
    auto code = reply.statusCode();
    return code && *code == SFTPStatusCode::ok;
}

std::string joinedNames(const std::map<std::string, std::string>& extensions)
{
    std::string text;
    for (const auto& [name, _] : extensions) {
        text += (text.empty() ? "" : ",") + name;
    }
    return text;
}

SFTPError missingExtension(const char* name, std::optional<std::string> path = std::nullopt)
{
    return {SFTPStatusCode::opUnsupported, name, std::move(path), false, SFTPError::Origin::client};
}

} // namespace

SFTPClient::SFTPClient(std::shared_ptr<SSHDataChannel> channel, std::int64_t maxInFlight)
    : connection_(std::make_shared<SFTPConnection>(std::move(channel), maxInFlight,
                                                   SorvelLogger::shared().shared_from_this()))
{
    auto token = SorvelLogger::shared().begin("sftp.connect", LogCategory::sftp,
                                              {{"maxInFlight", std::to_string(maxInFlight)}});
    try {
        auto handshake = connection_->handshake();
        connection_->startLoops(std::move(handshake.decoder));
        serverVersion_ = handshake.version;
        for (const auto& pair : handshake.extensions) {
            serverExtensions_[pair.name] = pair.stringValue();
        }
        if (supports(SFTPExtensionName::limits)) {
            auto reply = connection_->send(SFTPRequest::extended(SFTPExtensionName::limits, {}));
            std::optional<SFTPLimits> limits;
            if (const auto* extended = reply.as<SFTPResponse::ExtendedReply>()) {
                try {
                    limits = SFTPExtensionPayload::decodeLimits(extended->data);
                } catch (const SFTPCodecError&) {
                }
            }
            if (limits) {
                serverLimits_ = *limits;
            } else {
                token->note("limits@openssh.com reply unusable, using defaults", LogLevel::warning);
            }
        }
    } catch (const SFTPError& failure) {
        // A service that ended at once: the log keeps what it said, as OpenSSH's sftp prints it.
        LogParams params;
        if (failure.serviceEnded()) {
            params["stderr"] = TarPipe::excerpt(failure.errorOutput());
        }
        token->fail(std::current_exception(), params);
        connection_->shutdown();
        throw;
    } catch (...) {
        auto error = std::current_exception();
        token->fail(error);
        connection_->shutdown();
        throw;
    }
    token->succeed({{"version", std::to_string(serverVersion_)},
                    {"extensions", joinedNames(serverExtensions_)},
                    {"maxRead", std::to_string(serverLimits_.maxReadLength)},
                    {"maxWrite", std::to_string(serverLimits_.maxWriteLength)},
                    {"maxHandles", std::to_string(serverLimits_.maxOpenHandles)}});
}

template <typename Body> auto SFTPClient::logged(const std::string& action, LogParams params, Body&& body)
{
    return withLoggedAction(action, LogCategory::sftp, params, SorvelLogger::shared(), std::forward<Body>(body));
}

void SFTPClient::setMaxInFlight(std::int64_t limit)
{
    connection_->limiter().setLimit(limit);
    Log::debug(LogCategory::sftp, "maxInFlight changed", LogParams{{"maxInFlight", std::to_string(limit)}});
}

void SFTPClient::recordRTT(double sample)
{
    rtt_.withLock([&](std::optional<double>& stored) { stored = stored ? 0.3 * sample + 0.7 * *stored : sample; });
}

std::string SFTPClient::realpath(const std::string& path)
{
    return connection_->realpath(path);
}

SFTPAttributes SFTPClient::stat(const std::string& path)
{
    return connection_->stat(path);
}

SFTPAttributes SFTPClient::lstat(const std::string& path)
{
    return connection_->lstat(path);
}

std::string SFTPClient::readlink(const std::string& path)
{
    return connection_->readlink(path);
}

SFTPHandle SFTPClient::open(const std::string& path, SFTPOpenFlags flags, const SFTPAttributes& attributes)
{
    return connection_->open(path, flags, attributes);
}

void SFTPClient::close(const SFTPHandle& handle)
{
    connection_->close(handle);
}

void SFTPClient::setstat(const std::string& path, const SFTPAttributes& attributes)
{
    logged("sftp.setstat", {{"path", path}}, [&](ActionToken&) { connection_->ok(SFTPRequest::setstat(path, attributes)); });
}

std::vector<SFTPDirectoryEntry> SFTPClient::listDirectory(const std::string& path)
{
    return logged("sftp.list", {{"path", path}}, [&](ActionToken& token) {
        auto entries = connection_->listDirectory(path);
        token.note("listed", LogLevel::debug, {{"count", std::to_string(entries.size())}});
        return entries;
    });
}

void SFTPClient::mkdir(const std::string& path, const SFTPAttributes& attributes)
{
    logged("sftp.mkdir", {{"path", path}}, [&](ActionToken&) { connection_->mkdirDetectingExists(path, attributes); });
}

void SFTPClient::rmdir(const std::string& path)
{
    logged("sftp.rmdir", {{"path", path}}, [&](ActionToken&) { connection_->ok(SFTPRequest::rmdir(path)); });
}

void SFTPClient::remove(const std::string& path)
{
    logged("sftp.remove", {{"path", path}}, [&](ActionToken&) { connection_->ok(SFTPRequest::remove(path)); });
}

void SFTPClient::rename(const std::string& from, const std::string& to, bool overwrite)
{
    LogParams params{{"from", from}, {"to", to}, {"overwrite", overwrite ? "true" : "false"}};
    logged("sftp.rename", params, [&](ActionToken& token) {
        connection_->rename(from, to, overwrite, supports(SFTPExtensionName::posixRename), &token);
    });
}

void SFTPClient::symlink(const std::string& target, const std::string& at)
{
    logged("sftp.symlink", {{"path", at}, {"target", target}}, [&](ActionToken&) {
        auto reply = connection_->send(SFTPRequest::symlink(target, at));
        if (isOK(reply)) {
            return;
        }
        if (reply.statusCode() == SFTPStatusCode::failure) {
            bool exists = false;
            try {
                exists = connection_->lstatIfExists(at).has_value();
            } catch (...) {
            }
            if (exists) {
                throw SFTPError(SFTPStatusCode::failure, reply.as<SFTPResponse::Status>()->message, at, true,
                                SFTPError::Origin::server);
            }
        }
        throw SFTPConnection::error(reply, at);
    });
}

void SFTPClient::hardlink(const std::string& target, const std::string& at)
{
    if (!supports(SFTPExtensionName::hardlink)) {
        throw missingExtension(SFTPExtensionName::hardlink, at);
    }
    logged("sftp.hardlink", {{"path", at}, {"target", target}}, [&](ActionToken&) {
        auto reply = connection_->send(
            SFTPRequest::extended(SFTPExtensionName::hardlink, SFTPExtensionPayload::twoPaths(target, at)));
        if (!isOK(reply)) {
            throw SFTPConnection::error(reply, at);
        }
    });
}

std::optional<Bytes> SFTPClient::read(const SFTPHandle& handle, std::uint64_t offset, std::uint32_t length)
{
    auto reply = connection_->send(SFTPRequest::read(handle, offset, length));
    if (auto* data = reply.as<SFTPResponse::Data>()) {
        SFTPConnection::refuseLongerData(data->data.size(), length, std::nullopt);
        return std::move(data->data);
    }
    if (reply.statusCode() == SFTPStatusCode::eof) {
        return std::nullopt;
    }
    throw SFTPConnection::error(reply, std::nullopt);
}

void SFTPClient::write(const SFTPHandle& handle, std::uint64_t offset, Bytes data)
{
    connection_->ok(SFTPRequest::write(handle, offset, std::move(data)));
}

SFTPAttributes SFTPClient::fstat(const SFTPHandle& handle)
{
    auto reply = connection_->send(SFTPRequest::fstat(handle));
    if (auto* attrs = reply.as<SFTPResponse::Attrs>()) {
        return std::move(attrs->attrs);
    }
    throw SFTPConnection::error(reply, std::nullopt);
}

void SFTPClient::fsetstat(const SFTPHandle& handle, const SFTPAttributes& attributes)
{
    connection_->ok(SFTPRequest::fsetstat(handle, attributes));
}

std::optional<SFTPStatVFS> SFTPClient::statvfs(const std::string& path)
{
    if (!supports(SFTPExtensionName::statvfs)) {
        return std::nullopt;
    }
    auto reply =
        connection_->send(SFTPRequest::extended(SFTPExtensionName::statvfs, SFTPExtensionPayload::path(path)));
    const auto* extended = reply.as<SFTPResponse::ExtendedReply>();
    if (!extended) {
        throw SFTPConnection::error(reply, path);
    }
    try {
        return SFTPExtensionPayload::decodeStatVFS(extended->data);
    } catch (const SFTPCodecError&) {
        throw SFTPError(SFTPStatusCode::badMessage, "statvfs reply", std::nullopt, false, SFTPError::Origin::client);
    }
}

bool SFTPClient::fsync(const SFTPHandle& handle)
{
    if (!supports(SFTPExtensionName::fsync)) {
        return false;
    }
    auto reply =
        connection_->send(SFTPRequest::extended(SFTPExtensionName::fsync, SFTPExtensionPayload::handle(handle)));
    if (!isOK(reply)) {
        throw SFTPConnection::error(reply, std::nullopt);
    }
    return true;
}

void SFTPClient::copyData(const SFTPHandle& from, std::uint64_t readOffset, std::uint64_t length,
                          const SFTPHandle& to, std::uint64_t writeOffset)
{
    if (!supports(SFTPExtensionName::copyData)) {
        throw missingExtension(SFTPExtensionName::copyData);
    }
    auto reply = connection_->send(SFTPRequest::extended(
        SFTPExtensionName::copyData, SFTPExtensionPayload::copyData(from, readOffset, length, to, writeOffset)));
    if (!isOK(reply)) {
        throw SFTPConnection::error(reply, std::nullopt);
    }
}

std::string SFTPClient::homeDirectory()
{
    if (supports(SFTPExtensionName::homeDirectory)) {
        // The empty user name asks for the session's own account.
        auto reply = connection_->send(
            SFTPRequest::extended(SFTPExtensionName::homeDirectory, SFTPExtensionPayload::path("")));
        if (const auto* name = reply.as<SFTPResponse::Name>(); name && !name->entries.empty()) {
            return name->entries.front().filename;
        }
    }
    return connection_->realpath(".");
}

double SFTPClient::ping()
{
    auto start = UptimeClock::now();
    connection_->realpath(".");
    double sample = std::chrono::duration<double>(UptimeClock::now() - start).count();
    recordRTT(sample);
    // Two decimals with a point, whatever the process's C locale.
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, sample * 1000, std::chars_format::fixed, 2).ptr;
    Log::debug(LogCategory::sftp, "ping", LogParams{{"rtt_ms", std::string(text, end)}});
    return sample;
}

void SFTPClient::shutdown() noexcept
{
    Log::info(LogCategory::sftp, "SFTP session shutdown");
    connection_->shutdown();
}

} // namespace sorvel::sftp
