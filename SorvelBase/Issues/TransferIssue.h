// One problem met during a user operation, and the rules that turn any error into one: classification
// into an identity, the fatal errno set, the connection-loss test and the reclassification of issues
// whose local destination folder has vanished.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QUuid>
#include <nlohmann/json_fwd.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Model/Coding/DateCoding.h"

namespace sorvel {

struct TransferIssue {
    using Domain = IssueDomain;

    enum class Stage {
        scanSource,
        readSource,
        writeDestination,
        createFolder,
        setAttributes,
        replaceExisting,
        removeSource,
        rename,
        remote,
        delete_,
        trash,
        scanDestination,
    };

    enum class Operation {
        copy,
        move,
        delete_,
        trash,
        rename,
        newFolder,
        undo,
        redo,
        compress,
        extract,
        open,
        list,
        tags,
        quarantine,
        connect,
        eject,
        mount,
        drop,
        export_,
    };

    // A fresh identifier and the current date; everything else empty.
    TransferIssue();
    TransferIssue(std::string sourcePath, std::optional<std::string> destinationPath, bool sourceIsRemote,
                  bool destinationIsRemote, Stage stage, Domain domain, std::int64_t code, std::string message,
                  bool isFatal, int affectedItemCount, Date date, std::map<std::string, std::string> facts,
                  std::optional<Operation> operation, QUuid id = QUuid::createUuid());

    const QUuid& id() const { return id_; }

    std::string sourcePath;
    std::optional<std::string> destinationPath;
    bool sourceIsRemote = false;
    bool destinationIsRemote = false;
    Stage stage = Stage::readSource;
    Domain domain = Domain::posix;
    std::int64_t code = 0;
    std::string message;
    bool isFatal = false;
    int affectedItemCount = 1;
    Date date;
    std::map<std::string, std::string> facts;
    std::optional<Operation> operation;

    static TransferIssue posix(std::int32_t errnoValue, Stage stage, std::string source,
                               std::optional<std::string> destination = std::nullopt, bool sourceIsRemote = false,
                               bool destinationIsRemote = false, int affectedItemCount = 1);
    // The general way to record any error; the issue's paths are the caller's, never the error's.
    static TransferIssue from(const std::exception_ptr& error, Stage stage, std::string source,
                              std::optional<std::string> destination = std::nullopt, bool sourceIsRemote = false,
                              bool destinationIsRemote = false, int affectedItemCount = 1);
    static TransferIssue from(const std::exception& error, Stage stage, std::string source,
                              std::optional<std::string> destination = std::nullopt, bool sourceIsRemote = false,
                              bool destinationIsRemote = false, int affectedItemCount = 1);

    // An error that describes itself keeps its identity; the cancellation error is POSIX ECANCELED; an
    // errno found in the error or up to 7 errors below it gives a POSIX identity; any other platform
    // error is domain `other` with its domain name in the fact "nsErrorDomain" (a std::system_error of
    // another category names its category, any other exception its type).
    static ErrorIdentity identity(const std::exception_ptr& error);
    static ErrorIdentity identity(const std::exception& error);
    // The errno of a std::system_error of the generic or system category, found in the error itself or
    // in the errors it wraps (PlatformError's underlying error, WrappingError's), 8 errors at most.
    static std::optional<std::int32_t> underlyingPOSIX(const std::exception& error);
    static std::optional<std::int32_t> underlyingPOSIX(const std::exception_ptr& error);
    static bool isFatalPOSIX(std::int32_t errnoValue);
    // The symbolic name of one of Linux's errno values, none for a number Linux gives no name.
    static std::optional<std::string> errnoName(std::int64_t errnoValue);

    std::string technicalCode() const;
    bool isConnectionLoss() const;
    // A copy that became a fatal ENXIO issue when the local destination's folder is gone (or a fatal
    // EROFS issue when it lies on a read-only mount); otherwise the issue unchanged. Blocks on stat.
    TransferIssue reclassifiedIfLocalDestinationVanished() const;

    bool operator==(const TransferIssue&) const = default;

private:
    QUuid id_;
};

// Raw values equal the case names ("delete" and "export" for the cases spelled with a trailing "_").
std::string_view rawValue(TransferIssue::Stage stage);
std::string_view rawValue(TransferIssue::Operation operation);
std::optional<TransferIssue::Stage> stageFromRaw(std::string_view raw);
std::optional<TransferIssue::Operation> operationFromRaw(std::string_view raw);
const std::vector<TransferIssue::Stage>& allStages();
const std::vector<TransferIssue::Operation>& allOperations();

// Keys are the field names; "id" in upper case, "date" in DateCoding's form, paths through PathCoding;
// "destinationPath" and "operation" are left out when absent.
void to_json(nlohmann::json& j, const TransferIssue& issue);
void from_json(const nlohmann::json& j, TransferIssue& issue);

} // namespace sorvel

template <> struct std::hash<sorvel::TransferIssue> {
    std::size_t operator()(const sorvel::TransferIssue& issue) const noexcept;
};
