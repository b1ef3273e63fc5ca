// Golden explanations: for every problem identity, issues that classify to it and the explanation the
// user reads (title, explanation, suggestion, actions, technical line), kept as a table in
// tests/fixtures/explainer/quick-explanations.json. Set SORVEL_UPDATE_EXPLAINER_GOLDEN=1 to rewrite
// the expectations from the current output, then review the difference before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include <QLocale>
#include <nlohmann/json.hpp>

#include "ExplainerTestSupport.h"
#include "SorvelBase/Errors/ErrorIdentity.h"

using namespace sorvel::core;
using namespace explainer_test;
using nlohmann::json;

namespace {

const std::string fixturePath = std::string(SORVEL_FIXTURES_DIR) + "/explainer/quick-explanations.json";

std::int64_t errnoByName(const std::string& name)
{
    for (std::int32_t value = 1; value <= sorvel::POSIXText::maxErrno(); ++value) {
        if (sorvel::POSIXText::name(value) == name) {
            return value;
        }
    }
    ADD_FAILURE() << "no errno named " << name;
    return 0;
}

// Codes and fact values may name an errno ("ENOSPC", "$ECONNREFUSED") so the table holds no numbers
// that only this platform gives them.
std::int64_t codeOf(const json& code)
{
    return code.is_string() ? errnoByName(code.get<std::string>()) : code.get<std::int64_t>();
}

TransferIssue issueFrom(const json& spec)
{
    TransferIssue issue;
    issue.domain = *sorvel::issueDomainFromRaw(spec.at("domain").get<std::string>());
    issue.code = codeOf(spec.at("code"));
    issue.stage = *sorvel::stageFromRaw(spec.at("stage").get<std::string>());
    issue.sourcePath = spec.at("source").get<std::string>();
    if (spec.contains("destination")) {
        issue.destinationPath = spec.at("destination").get<std::string>();
    }
    issue.sourceIsRemote = spec.value("sourceIsRemote", false);
    issue.destinationIsRemote = spec.value("destinationIsRemote", false);
    if (spec.contains("operation")) {
        issue.operation = sorvel::operationFromRaw(spec.at("operation").get<std::string>());
    }
    issue.affectedItemCount = spec.value("affected", 1);
    issue.message = spec.value("message", std::string());
    const json facts = spec.value("facts", json::object());
    for (const auto& [key, value] : facts.items()) {
        std::string text = value.get<std::string>();
        issue.facts[key] = text.rfind('$', 0) == 0 ? std::to_string(errnoByName(text.substr(1))) : text;
    }
    return issue;
}

template <typename T> void read(const json& spec, const char* key, std::optional<T>& field)
{
    if (spec.contains(key)) {
        field = spec.at(key).get<T>();
    }
}

ExplainerFacts factsFrom(const json& spec, const TransferIssue& issue)
{
    ExplainerFacts facts = ExplainerFacts::fromIssueFacts(issue);
    read(spec, "volumeName", facts.volumeName);
    read(spec, "volumePath", facts.volumePath);
    read(spec, "fileSystemType", facts.fileSystemType);
    read(spec, "volumeIsPresent", facts.volumeIsPresent);
    read(spec, "volumeIsLocal", facts.volumeIsLocal);
    read(spec, "isStartupDisk", facts.isStartupDisk);
    read(spec, "freeBytes", facts.freeBytes);
    read(spec, "freeFiles", facts.freeFiles);
    read(spec, "fileSize", facts.fileSize);
    read(spec, "neededBytes", facts.neededBytes);
    read(spec, "itemIsFolder", facts.itemIsFolder);
    read(spec, "sourceExists", facts.sourceExists);
    read(spec, "destinationFolderExists", facts.destinationFolderExists);
    read(spec, "isCloudPlaceholder", facts.isCloudPlaceholder);
    read(spec, "blockingPath", facts.blockingPath);
    read(spec, "ownerName", facts.ownerName);
    read(spec, "groupName", facts.groupName);
    read(spec, "currentUserName", facts.currentUserName);
    read(spec, "currentUserIsOwner", facts.currentUserIsOwner);
    read(spec, "currentUserInGroup", facts.currentUserInGroup);
    if (spec.contains("mode")) {
        facts.mode = static_cast<std::uint32_t>(std::stoul(spec.at("mode").get<std::string>(), nullptr, 8));
    }
    facts.isPrivacyProtected = spec.value("isPrivacyProtected", false);
    facts.sandboxed = spec.value("sandboxed", false);
    for (const auto& f : spec.value("blockingFindings", json::array())) {
        facts.blockingFindings.push_back(
            finding(f.at("id").get<std::string>(), f.value("facts", std::map<std::string, std::string>{})));
    }
    for (const auto& h : spec.value("holders", json::array())) {
        ExplainerFacts::Holder holder;
        holder.name = h.at("name").get<std::string>();
        read(h, "pid", holder.pid);
        holder.isRegularApp = h.value("isRegularApp", false);
        read(h, "startTime", holder.startTime);
        facts.holders.push_back(holder);
    }
    return facts;
}

ExplainPresentation presentationFrom(const std::string& name)
{
    if (name == "asking") {
        return ExplainPresentation::asking(true);
    }
    if (name == "askingWithoutRetry") {
        return ExplainPresentation::asking(false);
    }
    if (name == "listedWithRetryButton") {
        return ExplainPresentation::listedWithRetryButton();
    }
    return ExplainPresentation::listed();
}

IssueExplanation explained(const json& row)
{
    QLocale::setDefault(QLocale(QString::fromStdString(row.at("locale").get<std::string>())));
    TransferIssue issue = issueFrom(row.at("issue"));
    auto presentation = presentationFrom(row.at("presentation").get<std::string>());
    IssueExplanation result =
        row.contains("facts")
            ? ErrorExplainer::explain(issue, factsFrom(row.at("facts"), issue), presentation)
            : ErrorExplainer::quickExplanation(issue, presentation);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return result;
}

json loadTable()
{
    std::ifstream in(fixturePath);
    EXPECT_TRUE(in.good()) << fixturePath;
    return json::parse(in);
}

} // namespace

TEST(ExplainerGolden, EveryRowGivesItsExplanation)
{
    json table = loadTable();
    const bool update = std::getenv("SORVEL_UPDATE_EXPLAINER_GOLDEN") != nullptr;
    for (auto& row : table) {
        const IssueExplanation actual = explained(row);
        if (update) {
            row["expected"] = actual;
            continue;
        }
        ASSERT_TRUE(row.contains("expected")) << row.at("name");
        EXPECT_EQ(json(actual).dump(1), row.at("expected").dump(1)) << row.at("name");
    }
    if (update) {
        std::ofstream(fixturePath) << table.dump(1, ' ', false) << "\n";
    }
}

TEST(ExplainerGolden, TheTableCoversEveryProblemThatArisesOnLinux)
{
    std::set<std::string> covered;
    for (const auto& row : loadTable()) {
        covered.insert(explained(row).problem);
    }
    for (auto id : allProblemIDs()) {
        // No Linux error means that a disk was powered off; its draft is checked on its own.
        if (id == ProblemID::deviceOff) {
            continue;
        }
        EXPECT_TRUE(covered.count(std::string(rawValue(id)))) << rawValue(id);
    }
}

TEST(ExplainerGolden, EveryProblemHasADraftWithATitleAndAnExplanation)
{
    auto issue = makeIssue({.code = ENXIO, .affected = 2});
    ExplainerFacts facts;
    facts.volumeName = "Backup";
    ErrorExplainer::Writer writer(issue, facts, ExplainPresentation::listed());
    for (auto id : allProblemIDs()) {
        auto draft = writer.text(id);
        EXPECT_FALSE(draft.title.empty()) << rawValue(id);
        EXPECT_FALSE(draft.explanation.empty()) << rawValue(id);
    }
    auto off = writer.text(ProblemID::deviceOff);
    EXPECT_EQ(off.title, "Disk turned off");
    EXPECT_EQ(off.explanation, "“Backup” was turned off or went to sleep during the copy.");
    EXPECT_EQ(off.action, "Turn the disk on and reconnect it.");
    EXPECT_TRUE(off.retry);
}
