// The checks an inline rename makes before it is sent, alike in the list and the thumbnail grid:
// whether the typed name differs from the item's, and whether it is a name a file can have.
#pragma once

#include <string>

#include <QString>

#include "SorvelBase/Model/FileLocation.h"

class QLineEdit;

namespace sorvel::app::InlineRenameCheck {

// Whether the field's text still names the item: its bytes, or what they read as when they are no
// valid UTF-8 (a field cannot hold such a name and must not rename it away unasked). A change of
// Unicode normalisation alone is a change.
bool sameName(const QString& typed, const std::string& raw);

// A name no file can have is refused: logged as "Inline rename refused" and explained in a tool tip
// under the field. Answers whether it was refused.
bool refuse(QLineEdit& field, const FileLocation& location, const std::string& name);

} // namespace sorvel::app::InlineRenameCheck
