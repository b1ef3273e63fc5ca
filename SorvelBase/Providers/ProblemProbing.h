// Gathering extra facts about a failure from the source that caused it, for the explainer.
#pragma once

#include <map>
#include <string>

namespace sorvel {

struct TransferIssue;

class ProblemProbing {
public:
    virtual ~ProblemProbing() = default;
    // Facts under IssueFact keys (usually the "remote…" ones); empty when nothing can be learned.
    virtual std::map<std::string, std::string> probeFacts(const TransferIssue& issue) noexcept = 0;
};

} // namespace sorvel
