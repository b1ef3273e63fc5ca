// The second half of every move whose data the local copy engine carried (across volumes, onto a
// network volume, in an upload): the one rule by which an original goes. An original is removed only
// when its copy arrived and the original is still, unchanged, the object that was copied: the same
// identity (device and inode), type, size, modification time and change time. A folder goes only once
// it is empty. What changed is kept and named; nothing is ever removed on its name alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "SorvelBase/Providers/LocalCopying.h"

namespace sorvel::core::ArrivedOriginals {

struct Failure {
    std::string path;
    std::int32_t code = 0;
    bool operator==(const Failure&) const = default;
};

struct Result {
    // Originals that could not be removed, in the order met.
    std::vector<Failure> failures;
    // Originals kept because they are no longer the objects that were copied (written, replaced or
    // touched meanwhile) or their copy is not there whole, in the order met.
    std::vector<std::string> kept;
    bool operator==(const Result&) const = default;
};

// Whether an original as it is `now` is still the object that was copied as `copied`. A folder's own
// size and times change as entries come and go, so a folder is judged by its identity alone.
bool unchanged(const struct stat& now, const struct stat& copied);

// Whether the object at `destination` stands for the original described by `source`: a new object of
// the same type, with a file's size and a link's target.
bool faithfulCopy(const CopiedObject& object);

// Asked for each object before anything is removed; true when its copy can stand for it.
using CopyCheck = std::function<bool(const CopiedObject& object)>;

// Removes of the arrived objects (in any order) the originals the rule lets go: every object is judged
// before the first removal, files and links go first, then folders deepest first and only when empty.
// Originals already gone are passed over; a folder left holding something is kept silently. Without a
// check, each copy is looked at with faithfulCopy. Never throws.
Result remove(const std::vector<CopiedObject>& arrived, const CopyCheck& copyCheck = {});

// The issue fact that carries an original's state as it was copied, so that a later retry of its
// removal judges it by the same rule; and its text form (device, inode, mode, size, modification and
// change times).
inline constexpr const char* copiedStateFact = "copiedState";
std::string stateText(const struct stat& st);
std::optional<struct stat> stateFromText(const std::string& text);

// Every object of a local tree as it is now, contents before the folder that holds them, with no
// destination: the state an upload is judged against afterwards. Unreadable folders are passed over.
std::vector<CopiedObject> snapshot(const std::string& root);

} // namespace sorvel::core::ArrivedOriginals
