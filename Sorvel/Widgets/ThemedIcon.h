// The first of the names the icon theme has (themes name the same symbol differently), else the
// style's own picture, so that no item is left as bare text.
#pragma once

#include <initializer_list>
#include <vector>

#include <QApplication>
#include <QIcon>
#include <QStyle>

#include "Sorvel/Widgets/HeldIcons.h"

namespace sorvel::app {

inline QIcon themed(const std::vector<const char*>& names,
                    QStyle::StandardPixmap fallback = QStyle::SP_CustomBase)
{
    for (const auto* name : names) {
        auto text = QString::fromLatin1(name);
        if (QIcon::hasThemeIcon(text)) {
            return HeldIcons::icon(text);
        }
    }
    return fallback == QStyle::SP_CustomBase ? QIcon() : QApplication::style()->standardIcon(fallback);
}

inline QIcon themed(std::initializer_list<const char*> names,
                    QStyle::StandardPixmap fallback = QStyle::SP_CustomBase)
{
    return themed(std::vector<const char*>(names), fallback);
}

} // namespace sorvel::app
