// Raw values of the diagnosis vocabulary.
#include "SorvelCore/Explainer/DiagnosticFinding.h"

namespace sorvel::core {

std::string_view rawValue(WriteOperation operation)
{
    switch (operation) {
    case WriteOperation::write:
        return "write";
    case WriteOperation::delete_:
        return "delete";
    case WriteOperation::rename:
        return "rename";
    case WriteOperation::createInside:
        return "createInside";
    }
    return "write";
}

std::optional<WriteOperation> writeOperationFromRaw(std::string_view raw)
{
    for (auto operation : allWriteOperations()) {
        if (rawValue(operation) == raw) {
            return operation;
        }
    }
    return std::nullopt;
}

const std::vector<WriteOperation>& allWriteOperations()
{
    static const std::vector<WriteOperation> all{WriteOperation::write, WriteOperation::delete_,
                                                 WriteOperation::rename, WriteOperation::createInside};
    return all;
}

std::optional<DiagnosticSeverity> diagnosticSeverityFromRaw(int raw)
{
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<DiagnosticSeverity>(raw);
}

} // namespace sorvel::core
