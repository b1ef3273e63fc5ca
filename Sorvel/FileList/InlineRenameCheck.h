// What the list and the thumbnail grid do alike when they rename in place: what the field shows and
// selects when an edit starts or resumes, the edit carried across a reload, and the checks before a
// rename is sent (whether the typed name differs from the item's, whether a file can have it).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <QString>

#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"

class QLineEdit;

namespace sorvel::app::InlineRenameCheck {

// An edit carried across a reload: the text typed so far and its selection (UTF-16 units).
struct EditingName {
    FileLocation location;
    QString text;
    std::pair<int, int> selectedSpan; // start, length
};
EditingName editing(const FileLocation& location, const QLineEdit& field);

// Puts `text` in the field and selects the span, cut to the text; without one, the name up to its
// extension (the whole name of a folder or of a name without one). Answers whether it chose that
// selection itself, as for a new edit.
bool fill(QLineEdit& field, const FileItem& item, const QString& text,
          const std::optional<std::pair<int, int>>& selectedSpan);

// Whether the field's text still names the item: its bytes, or what they read as when they are no
// valid UTF-8 (a field cannot hold such a name and must not rename it away unasked). A change of
// Unicode normalisation alone is a change.
bool sameName(const QString& typed, const std::string& raw);

// A name no file can have is refused: logged as "Inline rename refused" and explained in a tool tip
// under the field. Answers whether it was refused.
bool refuse(QLineEdit& field, const FileLocation& location, const std::string& name);

} // namespace sorvel::app::InlineRenameCheck
