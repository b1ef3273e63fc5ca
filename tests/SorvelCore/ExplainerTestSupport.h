// Issues and facts for the explainer tests, built in one line each.
#pragma once

// Cases name only the fields they change; the others keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <map>
#include <optional>
#include <string>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelCore/Explainer/ErrorExplainer.h"

namespace explainer_test {

using sorvel::IssueDomain;
using sorvel::TransferIssue;
using Stage = sorvel::TransferIssue::Stage;
using Operation = sorvel::TransferIssue::Operation;

struct IssueSpec {
    IssueDomain domain = IssueDomain::posix;
    std::int64_t code = 0;
    Stage stage = Stage::writeDestination;
    std::string source = "/home/ann/a.txt";
    std::optional<std::string> destination = std::string("/media/ann/Stick/a.txt");
    bool sourceIsRemote = false;
    bool destinationIsRemote = false;
    std::optional<Operation> operation = Operation::copy;
    int affected = 1;
    std::string message;
    std::map<std::string, std::string> facts;
};

inline TransferIssue makeIssue(const IssueSpec& spec)
{
    TransferIssue issue;
    issue.domain = spec.domain;
    issue.code = spec.code;
    issue.stage = spec.stage;
    issue.sourcePath = spec.source;
    issue.destinationPath = spec.destination;
    issue.sourceIsRemote = spec.sourceIsRemote;
    issue.destinationIsRemote = spec.destinationIsRemote;
    issue.operation = spec.operation;
    issue.affectedItemCount = spec.affected;
    issue.message = spec.message;
    issue.facts = spec.facts;
    return issue;
}

inline sorvel::core::DiagnosticFinding finding(std::string id, std::map<std::string, std::string> facts = {})
{
    sorvel::core::DiagnosticFinding f;
    f.id = std::move(id);
    f.severity = sorvel::core::DiagnosticSeverity::blocking;
    f.facts = std::move(facts);
    return f;
}

} // namespace explainer_test
