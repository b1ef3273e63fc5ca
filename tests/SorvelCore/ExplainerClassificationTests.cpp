// Problem classification: the domain tables, the subject side and the refinement by facts.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "ExplainerTestSupport.h"

using namespace sorvel::core;
using namespace explainer_test;

namespace {

// One table row. An empty facts member, written as {} in the tables, means the facts stay exactly
// as derived from the issue. The name has no influence on the result; it is there to identify the
// row when it fails.
struct Case {
    const char* name;
    IssueSpec issue;
    // Receives facts that are already filled from the issue, so a row sets just the fields it is
    // about and overrides what was derived.
    std::function<void(ExplainerFacts&)> facts;
    ProblemID expected;
};

ExplainerFacts factsOf(const Case& c, const TransferIssue& issue)
{
    // The derivation has to come first. If the row's change were applied before it, this
    // assignment would wipe the change out.
    ExplainerFacts facts = ExplainerFacts::fromIssueFacts(issue);
    // Calling an empty std::function throws std::bad_function_call, so rows without a change must
    // be skipped here.
    if (c.facts) {
        c.facts(facts);
    }
    return facts;
}

// Runs a table through ErrorExplainer::problem. EXPECT rather than ASSERT lets the remaining rows
// run after a failure, and the streamed name is needed because every row would otherwise report
// the same source line.
void expectAll(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        // The same issue feeds both the facts and the classification, so the two inputs describe
        // one failure. A row that needs them to differ does so through its facts function.
        auto issue = makeIssue(c.issue);
        EXPECT_EQ(rawValue(ErrorExplainer::problem(issue, factsOf(c, issue))), rawValue(c.expected))
            << c.name;
    }
}

// The LL suffix makes the product 64 bits wide. The rows below need that: 5 * GiB is 5368709120,
// which does not fit in 32 bits.
constexpr std::int64_t GiB = 1024LL * 1024 * 1024;

// Base for the server rows: a local source and a remote destination, so a failure while writing
// falls on the server. It sets no code, which leaves that to the row that uses it. Changing a
// field here shifts the meaning of every row built from it.
const IssueSpec upload{.domain = IssueDomain::posix,
                       .stage = Stage::writeDestination,
                       .source = "/home/ann/report.pdf",
                       .destination = "/srv/data/report.pdf",
                       .destinationIsRemote = true};

// Derives a variant of a spec. The parameter is taken by value, so the shared upload constant
// stays untouched and rows cannot affect one another. It exists because a designated initializer
// cannot start from an existing object.
IssueSpec with(IssueSpec spec, std::function<void(IssueSpec&)> change)
{
    change(spec);
    return spec;
}

} // namespace

TEST(ExplainerClassification, ProblemIdentitiesAndRawValues)
{
    const auto& all = allProblemIDs();
    // ASSERT stops the test here on a wrong count, so front() and back() are never called on an
    // empty list. Adding or removing an identity means updating this number.
    ASSERT_EQ(all.size(), 70u);
    // Pins the two ends of the list, so a new identity has to be inserted between diskFull and
    // generic.
    EXPECT_EQ(all.front(), ProblemID::diskFull);
    EXPECT_EQ(all.back(), ProblemID::generic);
    EXPECT_EQ(problemIDFromRaw("diskFull"), ProblemID::diskFull);
    // The lookup is case-sensitive, and text that matches nothing yields nullopt instead of
    // falling back to generic.
    EXPECT_EQ(problemIDFromRaw("DiskFull"), std::nullopt);
    EXPECT_EQ(problemIDFromRaw(""), std::nullopt);
    // The round trip also shows that raw values are unique: if two identities shared one string,
    // the lookup could return just one of them and the other would fail here.
    for (auto id : all) {
        EXPECT_EQ(problemIDFromRaw(rawValue(id)), id);
    }
}

TEST(ExplainerClassification, ForbiddenCharactersCountOnlyAsWholeCharacters)
{
    EXPECT_FALSE(ErrorExplainer::hasForbiddenCharacters(""));
    EXPECT_TRUE(ErrorExplainer::hasForbiddenCharacters("a|b"));
    EXPECT_FALSE(ErrorExplainer::hasForbiddenCharacters("plain name.txt"));
    // A colon with a combining mark on it is another character.
    EXPECT_FALSE(ErrorExplainer::hasForbiddenCharacters("a:\u0301b"));
    // The colon occurs twice in the name but is listed once, and the result does not follow the
    // order of appearance: the question mark comes first in the name and second in the list.
    EXPECT_EQ(ErrorExplainer::forbiddenCharactersIn("a?b:c:d"), (std::vector<std::string>{":", "?"}));
}

// A number has meaning only within its domain: ENOSPC in the domain "other" stays generic. Within
// posix, an unnamed number such as 200 is generic too, while a known one without a problem of its
// own, such as ESRCH, becomes unusualSystemError.
TEST(ExplainerClassification, DomainTables)
{
    // Some rows hinge on the facts as well as the code: EPIPE is a lost connection on nfs4 but an
    // unusual error locally, and EDEADLK means a cloud file not downloaded just for a placeholder.
    // The ssh rows pin how the errno text is read: a leading plus sign is accepted, but a trailing
    // blank makes it unusable and the result falls back to serverUnreachable.
    expectAll({
        {"other domain", {.domain = IssueDomain::other, .code = ENOSPC}, {}, ProblemID::generic},
        {"posix number without a name", {.code = 200}, {}, ProblemID::generic},
        {"posix ESRCH", {.code = ESRCH}, {}, ProblemID::unusualSystemError},
        {"posix EUCLEAN", {.code = EUCLEAN, .stage = Stage::readSource}, {}, ProblemID::corrupt},
        {"posix ENOKEY on a share", {.code = ENOKEY}, {}, ProblemID::shareNeedsSignIn},
        {"posix EKEYEXPIRED", {.code = EKEYEXPIRED}, {}, ProblemID::shareNeedsSignIn},
        {"posix ENOMEDIUM", {.code = ENOMEDIUM, .stage = Stage::readSource}, {}, ProblemID::disconnected},
        {"posix ENODATA", {.code = ENODATA}, {}, ProblemID::attributesNotKept},
        {"posix EDEADLK on a placeholder",
         {.code = EDEADLK, .stage = Stage::readSource},
         [](auto& f) { f.isCloudPlaceholder = true; },
         ProblemID::cloudNotDownloaded},
        {"posix EDEADLK", {.code = EDEADLK, .stage = Stage::readSource}, {}, ProblemID::unusualSystemError},
        {"posix EPIPE locally", {.code = EPIPE}, {}, ProblemID::unusualSystemError},
        {"posix EPIPE on nfs",
         {.code = EPIPE},
         [](auto& f) { f.fileSystemType = "nfs4"; },
         ProblemID::connectionLost},
        {"posix ETIMEDOUT locally", {.code = ETIMEDOUT}, {}, ProblemID::ioError},
        {"cocoa 640 locally", {.domain = IssueDomain::cocoa, .code = 640}, {}, ProblemID::diskFull},
        {"cocoa 640 on the server",
         with(upload,
              [](auto& s) {
                  // The same code as in the local row before it. The remote destination alone
                  // turns diskFull into serverDiskFull.
                  s.domain = IssueDomain::cocoa;
                  s.code = 640;
              }),
         {},
         ProblemID::serverDiskFull},
        {"cocoa 515", {.domain = IssueDomain::cocoa, .code = 515}, {}, ProblemID::generic},
        {"osStatus -8058",
         {.domain = IssueDomain::osStatus, .code = -8058},
         {},
         ProblemID::finderCopyRefused},
        {"sftp 4 already exists",
         with(upload,
              [](auto& s) {
                  s.domain = IssueDomain::sftp;
                  s.code = 4;
                  // Facts arrive as text, and "1" is the value that counts as yes. The next row
                  // gives "yes" and gets the plain serverRefused, so other spellings must not be
                  // treated as true.
                  s.facts = {{"alreadyExists", "1"}};
              }),
         {},
         ProblemID::alreadyExists},
        {"sftp 4 other value",
         with(upload,
              [](auto& s) {
                  s.domain = IssueDomain::sftp;
                  s.code = 4;
                  s.facts = {{"alreadyExists", "yes"}};
              }),
         {},
         ProblemID::serverRefused},
        {"sftp 4 name longer than the server allows",
         with(upload,
              [](auto& s) {
                  s.domain = IssueDomain::sftp;
                  s.code = 4;
                  // The limit applies to the last path component, here 30 bytes against the 20 in
                  // remoteNameMax.
                  s.destination = "/srv/" + std::string(30, 'n');
                  s.facts = {{"remoteNameMax", "20"}};
              }),
         {},
         ProblemID::nameTooLong},
        {"sftp 5 from the client",
         with(upload,
              [](auto& s) {
                  s.domain = IssueDomain::sftp;
                  s.code = 5;
                  // The origin fact marks the failure as raised on the client side, so status 5 is
                  // read as a communication problem and not as an objection to the name.
                  s.facts = {{"origin", "client"}};
              }),
         {},
         ProblemID::communicationError},
        {"sftp 5 name of 256 bytes",
         with(upload,
              [](auto& s) {
                  s.domain = IssueDomain::sftp;
                  s.code = 5;
                  s.stage = Stage::createFolder;
                  // No remoteNameMax is given here, so a limit of 255 bytes applies: 256 is too
                  // long. The next row sits exactly on the limit and must not be reported as too
                  // long.
                  s.destination = "/srv/" + std::string(256, 'n');
              }),
         {},
         ProblemID::nameTooLong},
        {"sftp 5 name of 255 bytes",
         with(upload,
              [](auto& s) {
                  s.domain = IssueDomain::sftp;
                  s.code = 5;
                  s.stage = Stage::createFolder;
                  // At 255 bytes the length is ruled out as the cause, and status 5 while creating
                  // a folder is put down to the name itself.
                  s.destination = "/srv/" + std::string(255, 'n');
              }),
         {},
         ProblemID::invalidName},
        {"sftp negative status",
         with(upload,
              [](auto& s) {
                  s.domain = IssueDomain::sftp;
                  // Statuses below zero match no entry and must end as generic, like the negative
                  // sorvel code further down.
                  s.code = -1;
              }),
         {},
         ProblemID::generic},
        {"ssh unreachable errno ECONNREFUSED",
         {.domain = IssueDomain::ssh, .code = 14, .facts = {{"errno", std::to_string(ECONNREFUSED)}}},
         {},
         ProblemID::connectionRefused},
        {"ssh unreachable errno with plus sign",
         {.domain = IssueDomain::ssh, .code = 14, .facts = {{"errno", "+" + std::to_string(ECONNREFUSED)}}},
         {},
         ProblemID::connectionRefused},
        {"ssh unreachable errno followed by a blank",
         {.domain = IssueDomain::ssh, .code = 14, .facts = {{"errno", std::to_string(ECONNREFUSED) + " "}}},
         {},
         ProblemID::serverUnreachable},
        {"ssh unreachable without errno",
         {.domain = IssueDomain::ssh, .code = 14},
         {},
         ProblemID::serverUnreachable},
        {"ssh code 0", {.domain = IssueDomain::ssh, .code = 0}, {}, ProblemID::generic},
        {"ssh code 18", {.domain = IssueDomain::ssh, .code = 18}, {}, ProblemID::generic},
        {"sorvel serverMessage", {.domain = IssueDomain::sorvel, .code = 14}, {}, ProblemID::serverRefused},
        {"sorvel negative", {.domain = IssueDomain::sorvel, .code = -3}, {}, ProblemID::generic},
    });
}

// ENOSPC splits by what ran out and where: bytes or file entries, local disk or server, with a
// problem of its own when the operation was a deletion. EXDEV splits by operation: noTrash for the
// Trash, crossDevice for a move, and an unusual error for a deletion, where crossing devices
// explains nothing.
TEST(ExplainerClassification, SpaceAndDeletion)
{
    expectAll({
        {"ENOSPC locally", {.code = ENOSPC}, {}, ProblemID::diskFull},
        {"ENOSPC without free file entries",
         {.code = ENOSPC},
         [](auto& f) {
             // Ten million bytes are free and 4096 are needed, so space cannot be the cause. The
             // zero count of free files is what decides.
             f.freeFiles = 0;
             f.freeBytes = 10'000'000;
             f.neededBytes = 4096;
         },
         ProblemID::noFreeEntries},
        {"ENOSPC with an unknown file count",
         {.code = ENOSPC},
         [](auto& f) {
             // freeFiles is deliberately left unset. An unknown count must not be read as zero, so
             // the result stays diskFull even though enough bytes appear to be free.
             f.freeBytes = 10'000'000;
             f.neededBytes = 4096;
         },
         ProblemID::diskFull},
        {"ENOSPC deleting",
         {.code = ENOSPC, .stage = Stage::delete_, .operation = Operation::delete_},
         {},
         ProblemID::tooFullToDelete},
        {"ENOSPC on the server",
         with(upload, [](auto& s) { s.code = ENOSPC; }),
         {},
         ProblemID::serverDiskFull},
        {"ENOSPC on the server without free files",
         with(upload,
              [](auto& s) {
                  s.code = ENOSPC;
                  // The server's counterpart of freeFiles comes from the issue's text facts, so
                  // this row needs no facts function.
                  s.facts = {{"remoteFreeFiles", "0"}};
              }),
         {},
         ProblemID::noFreeEntries},
        {"EXDEV to the Trash",
         {.code = EXDEV, .stage = Stage::trash, .operation = Operation::trash},
         {},
         ProblemID::noTrash},
        {"EXDEV deleting",
         {.code = EXDEV, .stage = Stage::delete_, .operation = Operation::delete_},
         {},
         ProblemID::unusualSystemError},
        {"EXDEV moving",
         {.code = EXDEV, .stage = Stage::rename, .operation = Operation::move},
         {},
         ProblemID::crossDevice},
        {"EFBIG reading", {.code = EFBIG, .stage = Stage::readSource}, {}, ProblemID::unusualSystemError},
        {"EFBIG writing", {.code = EFBIG}, {}, ProblemID::fileTooLarge},
        {"5 GiB EINVAL onto vfat",
         {.code = EINVAL},
         [](auto& f) {
             f.fileSystemType = "vfat";
             // EINVAL usually points to the name here, but 5 GiB is beyond what a FAT32 file can
             // hold, so the size is taken as the cause.
             f.fileSize = 5 * GiB;
         },
         ProblemID::fileTooLarge},
        {"exactly 4 GiB less one byte onto vfat stays a name problem",
         {.code = EINVAL},
         [](auto& f) {
             f.fileSystemType = "vfat";
             // 4294967295 bytes is the largest size a FAT32 file can have. The file still fits, so
             // the size is no explanation and the EINVAL goes back to being a name problem.
             // Together with the row above, this guards the comparison against being off by one.
             f.fileSize = 4 * GiB - 1;
         },
         ProblemID::invalidName},
        {"server without free bytes",
         with(upload,
              [](auto& s) {
                  s.domain = IssueDomain::sftp;
                  s.code = 4;
                  // Zero free bytes is enough for serverDiskFull on its own; no remainingBytes is
                  // needed to compare against.
                  s.facts = {{"remoteFreeBytes", "0"}};
              }),
         {},
         ProblemID::serverDiskFull},
        {"server short of the bytes needed",
         with(
             upload,
             [](auto& s) {
                 s.domain = IssueDomain::sftp;
                 s.code = 4;
                 // Both shortages hold at once: 100 free bytes against 5000 still to send, and no
                 // free file entries. The missing entries take precedence.
                 s.facts = {{"remoteFreeBytes", "100"}, {"remainingBytes", "5000"}, {"remoteFreeFiles", "0"}};
             }),
         {},
         ProblemID::noFreeEntries},
        {"server read-only refusal is not about space",
         with(upload,
              [](auto& s) {
                  s.domain = IssueDomain::sftp;
                  s.code = 4;
                  // A read-only server can also report zero free bytes. The read-only fact has to
                  // win, because freeing space would not help.
                  s.facts = {{"remoteFreeBytes", "0"}, {"remoteReadOnly", "1"}};
              }),
         {},
         ProblemID::readOnly},
    });
}

// EACCES and EPERM say just that access was refused, so the findings and facts pick the concrete
// cause, and accessDenied remains when there are none. For a server failure local findings are
// ignored: the row with a locked finding still gives serverAccessDenied.
TEST(ExplainerClassification, AccessRefinement)
{
    expectAll({
        {"EACCES with a locked parent",
         {.code = EACCES},
         [](auto& f) { f.blockingFindings = {finding("parentLocked")}; },
         ProblemID::locked},
        {"EACCES with sip and locked",
         {.code = EACCES},
         [](auto& f) {
             // sip is listed first, yet locked wins, so the result follows the precedence of the
             // findings and not their order in the list.
             f.blockingFindings = {finding("sip"), finding("locked")};
         },
         ProblemID::locked},
        {"EACCES immutable",
         {.code = EACCES},
         [](auto& f) { f.blockingFindings = {finding("systemImmutable")}; },
         ProblemID::systemProtected},
        {"EACCES on a read-only mount",
         {.code = EACCES},
         [](auto& f) { f.blockingFindings = {finding("readOnlyVolume")}; },
         ProblemID::readOnly},
        {"EACCES privacy",
         {.code = EACCES},
         [](auto& f) { f.isPrivacyProtected = true; },
         ProblemID::privacyProtected},
        {"EACCES summary offering privacy settings",
         {.code = EACCES},
         [](auto& f) {
             // Neither a blocking finding nor isPrivacyProtected is set in this row. The fix
             // action attached to the summary is enough to reach privacyProtected.
             DiagnosticFinding summary = finding("summary");
             summary.fixAction = DiagnosticFix::openFullDiskAccessSettings();
             f.diagnosticSummary = summary;
         },
         ProblemID::privacyProtected},
        {"EACCES plain", {.code = EACCES}, {}, ProblemID::accessDenied},
        {"EACCES on the server whatever the findings", with(upload, [](auto& s) { s.code = EACCES; }),
         [](auto& f) { f.blockingFindings = {finding("locked")}; }, ProblemID::serverAccessDenied},
        {"EPERM on the server setting attributes",
         with(upload,
              [](auto& s) {
                  s.code = EPERM;
                  // The stage must not turn this into attributesNotKept: a permission error from
                  // the server stays an access problem even while attributes are being set.
                  s.stage = Stage::setAttributes;
              }),
         {},
         ProblemID::serverAccessDenied},
        {"EIO on the server", with(upload, [](auto& s) { s.code = EIO; }), {}, ProblemID::communicationError},
        {"a write error on the server becomes its refusal, then its cause",
         with(upload,
              [](auto& s) {
                  s.domain = IssueDomain::cocoa;
                  s.code = 512;
                  // Exercises two steps in a row. The general write error first becomes a server
                  // refusal, and the refusal is then narrowed by the folder not being writable.
                  // Without this fact the second step would have nothing to go on.
                  s.facts = {{"remoteFolderWritable", "0"}};
              }),
         {},
         ProblemID::serverAccessDenied},
    });
}

// Here one code gives different problems depending on stage, operation, name and what still
// exists. E2BIG, for example, means lost attributes while copying but an unusual error in a
// rename.
TEST(ExplainerClassification, NamesAttributesAndVanishedItems)
{
    // For EINVAL while creating a folder, a colon in the name is enough for invalidName. A plain
    // name such as "ab" depends on the file system: exfat still gives invalidName, ext4 an unusual
    // error. For ENOENT the name is blamed when the folder, or the source of a rename, is known to
    // exist; a plain name or a vanished folder stays missing.
    expectAll({
        {"EINVAL creating a folder with a colon",
         {.code = EINVAL, .stage = Stage::createFolder, .destination = "/home/ann/a:b"},
         {},
         ProblemID::invalidName},
        {"EINVAL creating a plain folder on ext4",
         {.code = EINVAL, .stage = Stage::createFolder, .destination = "/home/ann/ab"},
         [](auto& f) { f.fileSystemType = "ext4"; },
         ProblemID::unusualSystemError},
        {"EINVAL creating a plain folder on exfat",
         {.code = EINVAL, .stage = Stage::createFolder, .destination = "/media/ann/ab"},
         [](auto& f) { f.fileSystemType = "exfat"; },
         ProblemID::invalidName},
        {"EINVAL reading",
         {.code = EINVAL, .stage = Stage::readSource, .source = "/home/ann/a:b"},
         {},
         ProblemID::unusualSystemError},
        {"E2BIG writing during a copy", {.code = E2BIG}, {}, ProblemID::attributesNotKept},
        {"E2BIG during a rename",
         {.code = E2BIG, .stage = Stage::rename, .operation = Operation::rename},
         {},
         ProblemID::unusualSystemError},
        {"ESRCH setting attributes during a copy",
         {.code = ESRCH, .stage = Stage::setAttributes},
         {},
         ProblemID::attributesNotKept},
        {"ESRCH setting attributes without an operation",
         {.code = ESRCH, .stage = Stage::setAttributes, .operation = std::nullopt},
         {},
         ProblemID::attributesNotKept},
        {"ESRCH during a deletion",
         {.code = ESRCH, .stage = Stage::delete_, .operation = Operation::delete_},
         {},
         ProblemID::unusualSystemError},
        {"ENXIO and the source is gone",
         {.code = ENXIO},
         [](auto& f) { f.sourceExists = false; },
         ProblemID::missing},
        {"ENXIO on an absent volume",
         {.code = ENXIO},
         [](auto& f) {
             // With the volume gone, its files are bound to look missing as well. Both facts are
             // set to show that the absent volume wins over the missing source.
             f.volumeIsPresent = false;
             f.sourceExists = false;
         },
         ProblemID::disconnected},
        {"ENXIO and the destination folder is gone",
         {.code = ENXIO},
         [](auto& f) { f.destinationFolderExists = false; },
         ProblemID::missing},
        {"EIO on a network volume",
         {.code = EIO},
         [](auto& f) { f.volumeIsLocal = false; },
         ProblemID::communicationError},
        {"EIO locally", {.code = EIO}, [](auto& f) { f.volumeIsLocal = true; }, ProblemID::ioError},
        {"EIO on an absent volume",
         {.code = EIO},
         [](auto& f) { f.volumeIsPresent = false; },
         ProblemID::disconnected},
        // exFAT through FUSE says a name it cannot hold does not exist.
        {"ENOENT writing a name with a colon into a folder that is there",
         {.code = ENOENT, .destination = "/media/ann/Stick/a:b"},
         [](auto& f) { f.destinationFolderExists = true; },
         ProblemID::invalidName},
        {"ENOENT making a folder with a question mark where the parent is there",
         {.code = ENOENT, .stage = Stage::createFolder, .destination = "/media/ann/Stick/q?"},
         [](auto& f) { f.destinationFolderExists = true; },
         ProblemID::invalidName},
        {"ENOENT renaming to a name with a colon",
         {.code = ENOENT, .stage = Stage::rename, .source = "/media/ann/Stick/ab",
          .destination = "/media/ann/Stick/a:b", .operation = Operation::rename},
         [](auto& f) { f.sourceExists = true; },
         ProblemID::invalidName},
        {"ENOENT writing a name with a colon where the folder is gone",
         {.code = ENOENT, .destination = "/media/ann/Stick/a:b"},
         [](auto& f) { f.destinationFolderExists = false; },
         ProblemID::missing},
        {"ENOENT writing a plain name into a folder that is there",
         {.code = ENOENT, .destination = "/media/ann/Stick/ab"},
         [](auto& f) { f.destinationFolderExists = true; },
         ProblemID::missing},
        {"sorvel originalChanged", {.domain = IssueDomain::sorvel, .code = 15, .stage = Stage::removeSource}, {},
         ProblemID::originalChanged},
    });
}

TEST(ExplainerClassification, ServerRefusalDetail)
{
    // Builds an upload that the server refused with sftp status 4, so the rows differ just in the
    // facts the server supplied and in the stage.
    auto refusal = [](std::map<std::string, std::string> facts, Stage stage = Stage::writeDestination) {
        // The inner lambda captures by reference and moves facts out, so it has to run exactly
        // once and before refusal returns. with() meets both conditions by calling it straight
        // away.
        return with(upload, [&](auto& s) {
            s.domain = IssueDomain::sftp;
            s.code = 4;
            s.stage = stage;
            s.facts = std::move(facts);
            // A deletion has no destination, so the upload paths are replaced by a single remote
            // source. Leaving the destination in place would describe a transfer instead of a
            // deletion.
            if (stage == Stage::delete_) {
                s.source = "/srv/data/old";
                s.sourceIsRemote = true;
                s.destination = std::nullopt;
                s.operation = Operation::delete_;
            }
        });
    };
    // The deletion rows show which fact explains the refusal: three items left gives
    // folderNotEmpty, while "0" items rules that out and leaves serverRefusedDeletion. A read-only
    // server or an unwritable folder is reported as such when deleting too.
    expectAll({
        {"target exists", refusal({{"remoteTargetExists", "1"}}), {}, ProblemID::alreadyExists},
        {"folder not writable", refusal({{"remoteFolderWritable", "0"}}), {}, ProblemID::serverAccessDenied},
        {"no free files",
         refusal({{"remoteFreeFiles", "0"}, {"remoteFreeBytes", "999999"}}),
         {},
         ProblemID::noFreeEntries},
        {"nothing known", refusal({}), {}, ProblemID::serverRefused},
        {"deleting a folder with items left",
         refusal({{"remoteFolderItems", "3"}}, Stage::delete_),
         {},
         ProblemID::folderNotEmpty},
        {"deleting from a folder not writable",
         refusal({{"remoteFolderWritable", "0"}}, Stage::delete_),
         {},
         ProblemID::serverAccessDenied},
        {"deleting otherwise",
         refusal({{"remoteFolderItems", "0"}}, Stage::delete_),
         {},
         ProblemID::serverRefusedDeletion},
        {"deleting on a read-only server",
         refusal({{"remoteReadOnly", "1"}}, Stage::delete_),
         {},
         ProblemID::readOnly},
    });
}

TEST(ExplainerClassification, SubjectSide)
{
    // Stage::remote does not say which end failed. Here the source is the remote end, so the
    // subject must be the source and its server path, not the local destination.
    auto download = makeIssue({.stage = Stage::remote,
                               .source = "/srv/a.txt",
                               .destination = "/home/ann/a.txt",
                               .sourceIsRemote = true});
    auto subject = ErrorExplainer::subjectOf(download);
    EXPECT_TRUE(subject.sourceSide);
    EXPECT_TRUE(subject.remote);
    EXPECT_EQ(subject.path, "/srv/a.txt");

    // The destination is flagged as remote but has no path. The subject stays on the destination
    // side and borrows the source path, so there is still a path to show.
    auto remoteOnly = makeIssue({.stage = Stage::remote,
                                 .source = "/srv/a.txt",
                                 .destination = std::nullopt,
                                 .destinationIsRemote = true});
    subject = ErrorExplainer::subjectOf(remoteOnly);
    EXPECT_FALSE(subject.sourceSide);
    EXPECT_TRUE(subject.remote);
    EXPECT_EQ(subject.path, "/srv/a.txt");
}
