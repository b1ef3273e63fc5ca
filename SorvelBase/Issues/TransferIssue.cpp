#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/Coding/RawNames.h"

#include <array>
#include <cerrno>
#include <cxxabi.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/PlatformError.h"
#include "SorvelBase/Model/Coding/Hasher.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Model/RemotePath.h"

namespace sorvel {

namespace {

constexpr std::array<std::string_view, 12> stageNames = {
    "scanSource",   "readSource", "writeDestination", "createFolder", "setAttributes", "replaceExisting",
    "removeSource", "rename",     "remote",           "delete",       "trash",         "scanDestination"};

constexpr std::array<std::string_view, 19> operationNames = {
    "copy", "move", "delete", "trash",      "rename",  "newFolder", "undo",  "redo", "compress", "extract",
    "open", "list", "tags",   "quarantine", "connect", "eject",     "mount", "drop", "export"};

constexpr std::array<int, 14> fatalErrnos = {ENXIO,       ENODEV,       ENOSPC,     EPIPE,    ENETDOWN,
                                             ENETUNREACH, ECONNABORTED, ECONNRESET, ENOTCONN, ETIMEDOUT,
                                             EHOSTDOWN,   EHOSTUNREACH, EDQUOT,     ESTALE};

// The chain of wrapped errors is followed at most this far, the error itself included.
constexpr int maxChainLength = 8;

// SFTP status codes that mean the connection is gone: SSH_FX_NO_CONNECTION and SSH_FX_CONNECTION_LOST.
constexpr std::int64_t sftpNoConnection = 6;
constexpr std::int64_t sftpConnectionLost = 7;

template <typename Enum, std::size_t N> std::vector<Enum> allOf()
{
    std::vector<Enum> all;
    for (std::size_t i = 0; i < N; ++i) {
        all.push_back(static_cast<Enum>(i));
    }
    return all;
}

bool isPOSIXCategory(const std::error_category& category)
{
    return category == std::generic_category() || category == std::system_category();
}

// The error one level below `error`, or nothing when it wraps none.
std::exception_ptr wrappedError(const std::exception& error)
{
    if (const auto* platform = dynamic_cast<const PlatformError*>(&error)) {
        return platform->underlying();
    }
    if (const auto* wrapping = dynamic_cast<const WrappingError*>(&error)) {
        return wrapping->underlyingError();
    }
    return nullptr;
}

std::string typeName(const std::exception& error)
{
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? demangled.get() : mangled;
}

ErrorIdentity unknownError()
{
    return ErrorIdentity{
        IssueDomain::other, 0, "Unknown error", std::nullopt, {{IssueFact::nsErrorDomain, "unknown"}}};
}

std::string decimal(std::int64_t value)
{
    return std::to_string(value);
}

// Only POSIX failures are fatal here; callers decide about connection loss on their own.
TransferIssue fromIdentity(ErrorIdentity identity, TransferIssue::Stage stage, std::string source,
                           std::optional<std::string> destination, bool sourceIsRemote,
                           bool destinationIsRemote, int affectedItemCount)
{
    bool fatal = identity.domain == IssueDomain::posix &&
                 TransferIssue::isFatalPOSIX(static_cast<std::int32_t>(identity.code));
    return TransferIssue(std::move(source), std::move(destination), sourceIsRemote, destinationIsRemote,
                         stage, identity.domain, identity.code, std::move(identity.message), fatal,
                         affectedItemCount, std::chrono::system_clock::now(), std::move(identity.facts),
                         std::nullopt);
}

} // namespace

TransferIssue::TransferIssue() : date(std::chrono::system_clock::now()), id_(QUuid::createUuid()) {}

TransferIssue::TransferIssue(std::string sourcePath, std::optional<std::string> destinationPath,
                             bool sourceIsRemote, bool destinationIsRemote, Stage stage, Domain domain,
                             std::int64_t code, std::string message, bool isFatal, int affectedItemCount,
                             Date date, std::map<std::string, std::string> facts,
                             std::optional<Operation> operation, QUuid id)
    : sourcePath(std::move(sourcePath)), destinationPath(std::move(destinationPath)),
      sourceIsRemote(sourceIsRemote), destinationIsRemote(destinationIsRemote), stage(stage), domain(domain),
      code(code), message(std::move(message)), isFatal(isFatal), affectedItemCount(affectedItemCount),
      date(date), facts(std::move(facts)), operation(operation), id_(id)
{
}

TransferIssue TransferIssue::posix(std::int32_t errnoValue, Stage stage, std::string source,
                                   std::optional<std::string> destination, bool sourceIsRemote,
                                   bool destinationIsRemote, int affectedItemCount)
{
    return TransferIssue(std::move(source), std::move(destination), sourceIsRemote, destinationIsRemote,
                         stage, Domain::posix, errnoValue, POSIXText::message(errnoValue),
                         isFatalPOSIX(errnoValue), affectedItemCount, std::chrono::system_clock::now(), {},
                         std::nullopt);
}

TransferIssue TransferIssue::from(const std::exception_ptr& error, Stage stage, std::string source,
                                  std::optional<std::string> destination, bool sourceIsRemote,
                                  bool destinationIsRemote, int affectedItemCount)
{
    return fromIdentity(identity(error), stage, std::move(source), std::move(destination), sourceIsRemote,
                        destinationIsRemote, affectedItemCount);
}

TransferIssue TransferIssue::from(const std::exception& error, Stage stage, std::string source,
                                  std::optional<std::string> destination, bool sourceIsRemote,
                                  bool destinationIsRemote, int affectedItemCount)
{
    return fromIdentity(identity(error), stage, std::move(source), std::move(destination), sourceIsRemote,
                        destinationIsRemote, affectedItemCount);
}

ErrorIdentity TransferIssue::identity(const std::exception_ptr& error)
{
    if (!error) {
        return unknownError();
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return identity(e);
    } catch (...) {
        return unknownError();
    }
}

ErrorIdentity TransferIssue::identity(const std::exception& error)
{
    if (const auto* describing = dynamic_cast<const IssueDescribing*>(&error)) {
        return describing->issueIdentity();
    }
    if (dynamic_cast<const CancellationError*>(&error) != nullptr) {
        return ErrorIdentity::posix(ECANCELED);
    }

    std::optional<std::string> path;
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
        fs && !fs->path1().empty()) {
        path = fs->path1().native();
    }
    if (auto errnoValue = underlyingPOSIX(error)) {
        return ErrorIdentity::posix(*errnoValue, std::move(path));
    }
    if (const auto* platform = dynamic_cast<const PlatformError*>(&error)) {
        return ErrorIdentity{Domain::other,
                             platform->code(),
                             platform->message(),
                             std::move(path),
                             {{IssueFact::nsErrorDomain, platform->domain()}}};
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        return ErrorIdentity{Domain::other,
                             system->code().value(),
                             system->what(),
                             std::move(path),
                             {{IssueFact::nsErrorDomain, system->code().category().name()}}};
    }
    return ErrorIdentity{
        Domain::other, 0, error.what(), std::move(path), {{IssueFact::nsErrorDomain, typeName(error)}}};
}

std::optional<std::int32_t> TransferIssue::underlyingPOSIX(const std::exception& error)
{
    const std::exception* current = &error;
    std::exception_ptr holder; // keeps the nested error alive while it is examined
    for (int examined = 1;; ++examined) {
        if (const auto* system = dynamic_cast<const std::system_error*>(current)) {
            if (isPOSIXCategory(system->code().category())) {
                return system->code().value();
            }
        }
        if (examined == maxChainLength) {
            return std::nullopt;
        }
        auto next = wrappedError(*current);
        if (!next) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(next);
        } catch (const std::exception& inner) {
            holder = next;
            current = &inner;
        } catch (...) {
            return std::nullopt;
        }
    }
}

std::optional<std::int32_t> TransferIssue::underlyingPOSIX(const std::exception_ptr& error)
{
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return underlyingPOSIX(e);
    } catch (...) {
        return std::nullopt;
    }
}

bool TransferIssue::isFatalPOSIX(std::int32_t errnoValue)
{
    for (int fatal : fatalErrnos) {
        if (fatal == errnoValue) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> TransferIssue::errnoName(std::int64_t errnoValue)
{
    if (errnoValue < 1 || errnoValue > POSIXText::maxErrno()) {
        return std::nullopt;
    }
    auto name = POSIXText::name(static_cast<std::int32_t>(errnoValue));
    if (name == "E" + decimal(errnoValue)) {
        return std::nullopt;
    }
    return name;
}

std::string TransferIssue::technicalCode() const
{
    switch (domain) {
    case Domain::posix:
        if (auto name = errnoName(code)) {
            return "POSIX " + decimal(code) + " (" + *name + ")";
        }
        return "POSIX " + decimal(code);
    case Domain::cocoa:
        return "Cocoa " + decimal(code);
    case Domain::osStatus:
        return "OSStatus " + decimal(code);
    case Domain::sftp: {
        auto origin = facts.find(IssueFact::origin);
        bool client = origin != facts.end() && origin->second == "client";
        return "SFTP " + decimal(code) + (client ? " (client)" : "");
    }
    case Domain::ssh:
        if (auto known = sshIssueCodeFromRaw(code)) {
            return "SSH " + decimal(code) + " (" + std::string(caseName(*known)) + ")";
        }
        return "SSH " + decimal(code);
    case Domain::sorvel:
        if (auto known = sorvelIssueCodeFromRaw(code)) {
            return "Sorvel " + decimal(code) + " (" + std::string(caseName(*known)) + ")";
        }
        return "Sorvel " + decimal(code);
    case Domain::other: {
        auto name = facts.find(IssueFact::nsErrorDomain);
        return (name != facts.end() ? name->second : std::string("?")) + " " + decimal(code);
    }
    }
    return decimal(code);
}

bool TransferIssue::isConnectionLoss() const
{
    switch (domain) {
    case Domain::sorvel:
        return code == static_cast<std::int64_t>(SorvelIssueCode::noProvider) ||
               code == static_cast<std::int64_t>(SorvelIssueCode::serverNotConnected);
    case Domain::sftp:
        return code == sftpNoConnection || code == sftpConnectionLost;
    case Domain::ssh: {
        auto known = sshIssueCodeFromRaw(code);
        if (!known) {
            return true;
        }
        switch (*known) {
        case SSHIssueCode::noCommonAlgorithm:
        case SSHIssueCode::authenticationFailed:
        case SSHIssueCode::requestRefused:
        case SSHIssueCode::unsupportedKeyFormat:
        case SSHIssueCode::wrongPassphrase:
        case SSHIssueCode::agentUnavailable:
        case SSHIssueCode::cancelledByUser:
            return false;
        default:
            return true;
        }
    }
    case Domain::posix:
    case Domain::cocoa:
    case Domain::osStatus:
    case Domain::other:
        return false;
    }
    return false;
}

TransferIssue TransferIssue::reclassifiedIfLocalDestinationVanished() const
{
    if (destinationIsRemote || !destinationPath || destinationPath->empty()) {
        return *this;
    }
    std::string parent = RemotePath::parent(*destinationPath);
    struct stat status {};
    struct statvfs volume {};
    if (::stat(parent.c_str(), &status) == 0 && ::statvfs(parent.c_str(), &volume) == 0) {
        if (domain == Domain::posix && code == EROFS && (volume.f_flag & ST_RDONLY) != 0) {
            TransferIssue copy = *this;
            copy.isFatal = true;
            return copy;
        }
        return *this;
    }
    TransferIssue copy = *this;
    if (domain == Domain::posix && code != ENXIO) {
        copy.facts[IssueFact::originalCode] = decimal(code);
    }
    copy.domain = Domain::posix;
    copy.code = ENXIO;
    copy.message = POSIXText::message(ENXIO);
    copy.isFatal = true;
    return copy;
}

std::string_view rawValue(TransferIssue::Stage stage)
{
    return stageNames[static_cast<std::size_t>(stage)];
}
std::string_view rawValue(TransferIssue::Operation operation)
{
    return operationNames[static_cast<std::size_t>(operation)];
}
std::optional<TransferIssue::Stage> stageFromRaw(std::string_view raw)
{
    return caseFromRawName<TransferIssue::Stage>(stageNames, raw);
}
std::optional<TransferIssue::Operation> operationFromRaw(std::string_view raw)
{
    return caseFromRawName<TransferIssue::Operation>(operationNames, raw);
}
const std::vector<TransferIssue::Stage>& allStages()
{
    static const auto all = allOf<TransferIssue::Stage, stageNames.size()>();
    return all;
}
const std::vector<TransferIssue::Operation>& allOperations()
{
    static const auto all = allOf<TransferIssue::Operation, operationNames.size()>();
    return all;
}

void to_json(nlohmann::json& j, const TransferIssue& issue)
{
    j = nlohmann::json::object();
    j["id"] = uuidText(issue.id());
    j["sourcePath"] = PathCoding::encode(issue.sourcePath);
    if (issue.destinationPath) {
        j["destinationPath"] = PathCoding::encode(*issue.destinationPath);
    }
    j["sourceIsRemote"] = issue.sourceIsRemote;
    j["destinationIsRemote"] = issue.destinationIsRemote;
    j["stage"] = rawValue(issue.stage);
    j["domain"] = rawValue(issue.domain);
    j["code"] = issue.code;
    j["message"] = JSONFields::displayText(issue.message);
    j["isFatal"] = issue.isFatal;
    j["affectedItemCount"] = issue.affectedItemCount;
    j["date"] = DateCoding::encode(issue.date);
    j["facts"] = JSONFields::displayTexts(issue.facts);
    if (issue.operation) {
        j["operation"] = rawValue(*issue.operation);
    }
}

void from_json(const nlohmann::json& j, TransferIssue& issue)
{
    using namespace JSONFields;
    const auto& o = object(j, "a transfer issue");
    auto id = uuid(o, "id");
    auto stageText = string(o, "stage");
    auto stage = stageFromRaw(stageText);
    if (!stage) {
        throw DecodingError("Unknown stage \"" + stageText + "\".");
    }
    auto domainText = string(o, "domain");
    auto domain = issueDomainFromRaw(domainText);
    if (!domain) {
        throw DecodingError("Unknown domain \"" + domainText + "\".");
    }
    std::optional<TransferIssue::Operation> operation;
    if (auto text = optionalString(o, "operation")) {
        operation = operationFromRaw(*text);
        if (!operation) {
            throw DecodingError("Unknown operation \"" + *text + "\".");
        }
    }
    std::optional<std::string> destination;
    if (auto text = optionalString(o, "destinationPath")) {
        destination = PathCoding::decode(*text);
    }
    auto count = integer(o, "affectedItemCount");
    if (count < INT32_MIN || count > INT32_MAX) {
        throw DecodingError("The member \"affectedItemCount\" is out of range.");
    }
    std::map<std::string, std::string> facts;
    const auto& factsValue = object(member(o, "facts"), "\"facts\"");
    for (const auto& [key, value] : factsValue.items()) {
        if (!value.is_string()) {
            throw DecodingError("The fact \"" + key + "\" is not a string.");
        }
        facts.emplace(key, value.get<std::string>());
    }
    issue = TransferIssue(PathCoding::decode(string(o, "sourcePath")), std::move(destination),
                          boolean(o, "sourceIsRemote"), boolean(o, "destinationIsRemote"), *stage, *domain,
                          integer(o, "code"), string(o, "message"), boolean(o, "isFatal"),
                          static_cast<int>(count), DateCoding::decode(string(o, "date")), std::move(facts),
                          operation, id);
}

} // namespace sorvel

std::size_t std::hash<sorvel::TransferIssue>::operator()(const sorvel::TransferIssue& issue) const noexcept
{
    return sorvel::Hasher()
        .add(issue.id())
        .add(issue.sourcePath)
        .add(issue.destinationPath)
        .add(issue.sourceIsRemote)
        .add(issue.destinationIsRemote)
        .add(issue.stage)
        .add(issue.domain)
        .add(issue.code)
        .add(issue.message)
        .add(issue.isFatal)
        .add(issue.affectedItemCount)
        .add(issue.date)
        .add(issue.facts)
        .add(issue.operation)
        .value();
}
