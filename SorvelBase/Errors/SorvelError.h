// The program's own error cases, thrown by providers and file services. The check every new file or
// folder name passes lives in the local-write kit (SorvelPlatform/Write/LocalWrite.h).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel {

class SorvelError : public std::exception, public IssueDescribing {
public:
    enum class Kind {
        notFound,
        alreadyExists,
        permissionDenied,
        notADirectory,
        readOnlyVolume,
        unsupported,
        remote,
        io,
        invalidName,
        system,
        cancelled,
    };

    static SorvelError notFound(std::string path) { return {Kind::notFound, std::move(path)}; }
    static SorvelError alreadyExists(std::string name) { return {Kind::alreadyExists, std::move(name)}; }
    static SorvelError permissionDenied(std::string path) { return {Kind::permissionDenied, std::move(path)}; }
    static SorvelError notADirectory(std::string path) { return {Kind::notADirectory, std::move(path)}; }
    static SorvelError readOnlyVolume(std::string path) { return {Kind::readOnlyVolume, std::move(path)}; }
    static SorvelError unsupported(std::string what) { return {Kind::unsupported, std::move(what)}; }
    static SorvelError remote(std::string text) { return {Kind::remote, std::move(text)}; }
    static SorvelError io(std::string text) { return {Kind::io, std::move(text)}; }
    static SorvelError invalidName(std::string name) { return {Kind::invalidName, std::move(name)}; }
    static SorvelError system(ErrorIdentity identity);
    static SorvelError cancelled() { return {Kind::cancelled, {}}; }

    Kind kind() const { return kind_; }
    // The text payload of cases notFound to invalidName; empty for system and cancelled.
    const std::string& payload() const { return payload_; }
    // The identity of a system error.
    const std::optional<ErrorIdentity>& systemIdentity() const { return identity_; }

    // The user message; never empty.
    std::string errorDescription() const;
    std::optional<std::string> path() const;
    ErrorIdentity issueIdentity() const override;
    const char* what() const noexcept override { return description_.c_str(); }

    // The errno whose C library text a failure text is, or ends with after ": ".
    static std::optional<std::int32_t> errnoInMessage(const std::string& text);

    bool operator==(const SorvelError& other) const
    {
        return kind_ == other.kind_ && payload_ == other.payload_ && identity_ == other.identity_;
    }

private:
    SorvelError(Kind kind, std::string payload);

    Kind kind_;
    std::string payload_;
    std::optional<ErrorIdentity> identity_;
    std::string description_;
};

} // namespace sorvel
