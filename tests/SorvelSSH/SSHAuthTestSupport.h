// What the user-authentication tests share: a user who answers from a script and records what was
// asked, and the server's side of the user-authentication messages for the scripted server.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SorvelSSH/Types/SSHInteraction.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"
#include "tests/SorvelSSH/FakeSSHServer.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::ssh::test {

// Answers each kind of question with the next scripted answer (nothing: the user cancels; no answer
// left: the user cancels too) and records every question.
class ScriptedInteraction final : public SSHInteraction {
public:
    // The defaulted comparison lets a test compare the whole recorded list at once.
    // KeyboardQuestion has none, so its fields are compared one by one.
    struct PassphraseQuestion {
        std::string keyPath;
        int attempt;
        bool operator==(const PassphraseQuestion&) const = default;
    };
    struct KeyboardQuestion {
        std::string name;
        std::string instruction;
        std::vector<KeyboardInteractivePrompt> prompts;
    };

    // Fill these queues before the code under test starts asking: the answering methods pop from
    // them under the mutex, but a test's own access to these public members takes no lock.
    std::deque<std::optional<std::string>> passphrases;
    std::deque<std::optional<std::string>> passwords;
    std::deque<std::optional<std::vector<std::string>>> keyboardAnswers;
    // How long the user takes over each answer.
    std::chrono::milliseconds delay{0};

    // The delay passes before the lock is taken, so a test can read the recorded questions while
    // the user is still "thinking". It also means that a question shows up in the record only
    // after the delay.
    std::optional<std::string> passphrase(const std::string& keyPath, int attempt) override
    {
        std::this_thread::sleep_for(delay);
        std::lock_guard lock(mutex_);
        passphraseQuestions_.push_back({keyPath, attempt});
        return next(passphrases);
    }
    std::optional<std::vector<std::string>> keyboardInteractive(const std::string& name, const std::string& instruction,
                                                                const std::vector<KeyboardInteractivePrompt>& prompts) override
    {
        std::this_thread::sleep_for(delay);
        std::lock_guard lock(mutex_);
        keyboardQuestions_.push_back({name, instruction, prompts});
        return next(keyboardAnswers);
    }
    std::optional<std::string> password(int attempt) override
    {
        std::this_thread::sleep_for(delay);
        std::lock_guard lock(mutex_);
        passwordAttempts_.push_back(attempt);
        return next(passwords);
    }

    // Returns a copy made under the lock, so the caller can inspect it while another thread goes
    // on recording.
    std::vector<PassphraseQuestion> passphraseQuestions()
    {
        std::lock_guard lock(mutex_);
        return passphraseQuestions_;
    }
    std::vector<KeyboardQuestion> keyboardQuestions()
    {
        std::lock_guard lock(mutex_);
        return keyboardQuestions_;
    }
    std::vector<int> passwordAttempts()
    {
        std::lock_guard lock(mutex_);
        return passwordAttempts_;
    }

private:
    // Call with mutex_ held. With the queue {"a", nullopt} the first call gives "a", the second
    // gives nullopt as a scripted cancel, and the third gives nullopt because the queue is empty.
    // The caller can't tell the last two apart.
    template <typename T> static std::optional<T> next(std::deque<std::optional<T>>& answers)
    {
        if (answers.empty()) {
            return std::nullopt;
        }
        // The answer is moved out first, since pop_front destroys the element.
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }

    std::mutex mutex_;
    std::vector<PassphraseQuestion> passphraseQuestions_;
    std::vector<KeyboardQuestion> keyboardQuestions_;
    std::vector<int> passwordAttempts_;
};

// A copy of a key file at `target`, encrypted by ssh-keygen with the passphrase.
inline void writeEncryptedCopy(const std::string& source, const std::string& target, const std::string& passphrase)
{
    // ssh-keygen refuses a private key file that others can read, hence mode 0600. It rewrites the
    // file in place, so working on a copy keeps the source key unencrypted.
    sorvel::testing::writeFile(target, sorvel::testing::readFile(source), 0600);
    // The empty -P is the old passphrase, so the source must be a key without one. Giving both
    // passphrases as arguments keeps ssh-keygen from prompting.
    auto result = sorvel::testing::runTool({"ssh-keygen", "-q", "-p", "-P", "", "-N", passphrase, "-f", target});
    if (result.status != 0) {
        throw std::runtime_error("ssh-keygen -p failed: " + result.output);
    }
}

// A new key of the type ("ed25519", "ecdsa", "rsa") made by ssh-keygen at `path`, without passphrase.
inline void writeNewKey(const std::string& type, const std::string& path)
{
    // ssh-keygen also writes the public key to the path with ".pub" added. It asks before
    // overwriting, so the path should not exist yet.
    auto result = sorvel::testing::runTool({"ssh-keygen", "-q", "-t", type, "-N", "", "-C", "new", "-f", path});
    if (result.status != 0) {
        throw std::runtime_error("ssh-keygen failed: " + result.output);
    }
}

// One USERAUTH_REQUEST as the server reads it.
struct UserAuthRequest {
    std::string user;
    std::string service;
    std::string method;
    // publickey
    bool signature = false;
    std::string algorithm;
    Bytes blob;
    // password
    std::string password;

    // The fields carry no tags, so they must be read in exactly the order they were sent. For a
    // method other than publickey and password only the three common fields are filled and the
    // rest keep their defaults.
    static UserAuthRequest parse(const Bytes& payload)
    {
        SSHReader reader(payload);
        // The payload still begins with its message number, which is skipped here.
        reader.byte();
        UserAuthRequest request;
        request.user = reader.utf8();
        request.service = reader.utf8();
        request.method = reader.utf8();
        if (request.method == "publickey") {
            // False marks a query whether the key would do, true a request that carries a
            // signature. The signature itself follows the blob and is left unread.
            request.signature = reader.boolean();
            request.algorithm = reader.utf8();
            request.blob = reader.string();
        } else if (request.method == "password") {
            // This flag tells a password change from a plain login. Its value is dropped, but it
            // has to be read to reach the password behind it.
            reader.boolean();
            request.password = reader.utf8();
        }
        return request;
    }
};

// Comes before the first expectUserAuthRequest, as a client asks for the service before it
// authenticates. The requested service name is not checked.
inline void acceptUserAuthService(FakeSSHSession& session)
{
    session.expect(5);
    SSHWriter accept(6);
    accept.string("ssh-userauth");
    session.send(accept.data());
}

inline UserAuthRequest expectUserAuthRequest(FakeSSHSession& session)
{
    return UserAuthRequest::parse(session.expect(50));
}

// Joins the names with commas: {"publickey", "password"} becomes "publickey,password", and no
// methods give an empty list. `partial` true tells the client that its last method succeeded but
// another one is still needed.
inline Bytes userAuthFailure(const std::vector<std::string>& methods, bool partial = false)
{
    std::string list;
    for (const auto& method : methods) {
        list += (list.empty() ? "" : ",") + method;
    }
    SSHWriter failure(51);
    failure.string(list).boolean(partial);
    return std::move(failure).data();
}

inline Bytes userAuthSuccess()
{
    // The braces matter: they make one byte of value 52, where parentheses would make 52 zero
    // bytes.
    return Bytes{52};
}

// Echoes the algorithm and key of the query, which is how the client knows which key was accepted.
// The message number is the same as in infoRequest; the method in progress decides its meaning.
inline Bytes publicKeyOK(const UserAuthRequest& query)
{
    SSHWriter ok(60);
    ok.string(query.algorithm).string(query.blob);
    return std::move(ok).data();
}

inline Bytes infoRequest(const std::vector<KeyboardInteractivePrompt>& prompts, const std::string& name = "name",
                         const std::string& instruction = "instruction")
{
    SSHWriter request(60);
    // The empty third string is the language tag. The count must equal the number of prompt and
    // echo pairs that follow, because the client reads that many.
    request.string(name).string(instruction).string("").uint32(static_cast<std::uint32_t>(prompts.size()));
    for (const auto& prompt : prompts) {
        request.string(prompt.prompt).boolean(prompt.echo);
    }
    return std::move(request).data();
}

// The answers of an INFO_RESPONSE.
inline std::vector<std::string> expectInfoResponse(FakeSSHSession& session)
{
    // Answers come back in the order of the prompts, so a test can compare them by position. The
    // count is the client's own and is not held against the number of prompts sent.
    Bytes response = session.expect(61);
    SSHReader reader(response);
    reader.byte();
    std::uint32_t count = reader.uint32();
    std::vector<std::string> answers;
    for (std::uint32_t i = 0; i < count; ++i) {
        answers.push_back(reader.utf8());
    }
    return answers;
}

} // namespace sorvel::ssh::test
