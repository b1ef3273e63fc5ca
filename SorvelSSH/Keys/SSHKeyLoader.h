// Opening an identity file for public-key authentication: the file is read once, an unencrypted key
// is parsed at once, an encrypted one is tried with the credential's stored passphrase and then with
// what the user types, up to three times. The connection supplies the asking and the log lines.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "SorvelSSH/Keys/SSHPrivateKey.h"

namespace sorvel::ssh::SSHKeyLoader {

inline constexpr int maximumPrompts = 3;

// What happened on the way, for the caller's log; never carries a passphrase.
enum class Event {
    storedPassphraseRejected, // the stored passphrase did not open the key; prompting follows
    promptCancelled,          // the user gave no answer (attempt = that prompt's number)
    wrongPassphrase,          // a typed passphrase did not open the key (attempt = its number)
};

struct Passphrases {
    // The credential's stored passphrase, tried first.
    std::optional<std::string> stored;
    // Asks the user for the passphrase of the key, attempt 1, 2, 3; nothing when the user cancels.
    // Empty when nobody can be asked. It blocks its thread: the connection stops its setup watchdog
    // around it.
    std::function<std::optional<std::string>(int attempt)> ask;
    // Told of each event; may be empty.
    std::function<void(Event event, int attempt)> note;
    // Runs each opening of the file with a passphrase (the key derivation, which may take as long as
    // the file asks); empty runs it on the calling thread. The connection runs it on a thread of its
    // own that a timed-out or cancelled connect stops.
    std::function<void(const std::function<void()>& open)> run;
};

// The key of the file at `path` (a leading "~" is the real user's home). Errors:
// - the file's: unsupportedKeyFormat "cannot read " + the expanded path, "key file too large", and
//   every refusal of the parser, passed on at once without a further prompt;
// - wrongPassphrase for an encrypted key when nobody can be asked or the third answer is wrong;
// - cancelledByUser when the user answers a prompt with nothing;
// - CancellationError when the current task is cancelled during a derivation.
SSHPrivateKey load(const std::string& path, const Passphrases& passphrases);

} // namespace sorvel::ssh::SSHKeyLoader
