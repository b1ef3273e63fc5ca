// The operation centre's copy and move commands: from the request through planning, the conflict and
// data-loss questions and execution to the record's result, its undo step and the directories-changed
// notification; and the retry of failed transfers as one new record.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QObject>

#include "Sorvel/Operations/OperationCenter.h"
#include "SorvelSFTP/Transfer/UnfinishedUploads.h"

namespace sorvel::app {

class TransferCommands {
public:
    using TransferOrigin = OperationCenter::TransferOrigin;
    using PendingItems = OperationCenter::PendingItems;

    explicit TransferCommands(OperationCenter& center) : center_(center) {}

    // What OperationCenter::transfer, its PendingItems form and transferWhole say.
    void transfer(core::FileOperationKind kind, std::vector<FileItem> items, const FileLocation& destination,
                  QObject* window, UndoChain* undoChain, TransferOrigin origin,
                  std::unordered_map<FileLocation, std::string> destinationNames,
                  std::function<void(bool)> completion);
    void transfer(core::FileOperationKind kind, PendingItems items, const FileLocation& destination,
                  QObject* window, UndoChain* undoChain);
    void transferWhole(core::FileOperationKind kind, std::vector<FileItem> items,
                       const FileLocation& destination, QObject* window, UndoChain* undoChain,
                       TransferOrigin origin, std::unordered_map<FileLocation, std::string> destinationNames,
                       std::function<void(bool)> completion);
    // A file an earlier attempt left short under its own name, with the size it was to have and what
    // the attempt knew of it when it was cut.
    struct LeftShort {
        FileLocation location;
        std::int64_t fullSize = 0;
        std::optional<sftp::UnfinishedUploads::Cut> cut;
    };
    // The failed transfers of a retry plan as one new record, its batches run one after the other. A
    // conflict with one of `leftShort`, while it is still a regular file short of its size that can be
    // what the attempt left (sftp::SFTPFileProvider::canBeLeftBy), is resolved by replacing it, without
    // a question or a data loss warning. The new record.
    OperationRecord* retryTransfers(const std::vector<core::RetryPlan::Transfer>& transfers, QObject* window,
                                    UndoChain* undoChain, std::vector<LeftShort> leftShort = {});

private:
    struct TransferStart;
    // Lists the record, then plans and runs the copy or move of `start` on the record's task, after
    // `prepare` (which fills `start` there) when given.
    void runTransfer(OperationRecord& record, const std::shared_ptr<TransferStart>& start,
                     TransferOrigin origin, QObject* window, UndoChain* undoChain,
                     std::function<void()> prepare, std::function<void(bool)> completion);
    static core::RetryOrigin
    retryOriginOf(core::FileOperationKind kind, const std::vector<FileItem>& sources,
                  const FileLocation& destination,
                  const std::unordered_map<FileLocation, std::string>& destinationNames);
    static std::shared_ptr<ActionToken> beginTransfer(core::FileOperationKind kind,
                                                      const std::vector<FileItem>& sources,
                                                      const FileLocation& destination, TransferOrigin origin);

    OperationCenter& center_;
};

} // namespace sorvel::app
