/*
 * Turns a design symbol into an icon, and an icon into a pixmap of one colour. icon() tries the
 * desktop's theme first and the bundled SVG second; tinted() starts from what icon() returns. Both
 * keep their results in static caches for the life of the process. The caches have no lock and
 * hold pixmaps, so calls belong on the GUI thread.
 */
#include "SorvelDiskUsageUI/Views/SymbolIcons.h"

#include <map>
#include <string>

#include <QHash>
#include <QPainter>

// The resource of a static library is registered by hand; outside any namespace, as Qt asks.
static void registerBundledIcons()
{
    Q_INIT_RESOURCE(DiskUsageIcons);
}

namespace sorvel::diskusage::SymbolIcons {

namespace {

// The views point at string literals, which live as long as the program. Several symbols may share
// a theme name: "folder" and "folder.fill" look the same when the theme has the icon, and can
// differ only as bundled files.
const std::map<std::string_view, std::string_view>& table()
{
    static const std::map<std::string_view, std::string_view> names{
        {"arrow.clockwise", "view-refresh-symbolic"},
        {"chevron.down", "pan-down-symbolic"},
        {"chevron.right", "pan-end-symbolic"},
        {"chevron.up", "pan-up-symbolic"},
        {"doc.fill", "text-x-generic-symbolic"},
        {"doc.on.doc", "edit-copy-symbolic"},
        {"ellipsis.circle", "view-more-symbolic"},
        {"exclamationmark.triangle", "dialog-warning-symbolic"},
        {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
        {"externaldrive", "drive-removable-media-symbolic"},
        {"eye.slash", "view-conceal-symbolic"},
        {"eye.slash.fill", "view-conceal-symbolic"},
        {"folder", "folder-symbolic"},
        {"folder.badge.plus", "folder-new-symbolic"},
        {"folder.fill", "folder-symbolic"},
        {"house", "user-home-symbolic"},
        {"internaldrive", "drive-harddisk-symbolic"},
        {"internaldrive.fill", "drive-harddisk-symbolic"},
        {"lock.fill", "changes-prevent-symbolic"},
        {"lock.shield", "security-high-symbolic"},
        {"lock.trianglebadge.exclamationmark", "changes-prevent-symbolic"},
        {"magnifyingglass", "edit-find-symbolic"},
        {"network", "network-server-symbolic"},
        {"shippingbox.fill", "package-x-generic-symbolic"},
        {"xmark.circle", "process-stop-symbolic"},
    };
    return names;
}

} // namespace

std::string_view themeName(std::string_view symbol)
{
    auto it = table().find(symbol);
    return it == table().end() ? std::string_view() : it->second;
}

QIcon icon(std::string_view symbol)
{
    // Runs on the first call only, before any path in the resource is opened.
    static const bool registered = (registerBundledIcons(), true);
    (void)registered;
    static QHash<QString, QIcon> cache;
    const QString key = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
    if (auto it = cache.constFind(key); it != cache.constEnd()) {
        return *it;
    }
    const auto name = themeName(symbol);
    const QString theme = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // "house" becomes "user-home-symbolic" if the theme has it, else
    // ":/diskusage/icons/house.svg". The bundled file is named after the symbol, so a symbol
    // missing from the table can still have one.
    QIcon found = !theme.isEmpty() && QIcon::hasThemeIcon(theme)
                      ? QIcon::fromTheme(theme)
                      : QIcon(QStringLiteral(":/diskusage/icons/") + key + QStringLiteral(".svg"));
    cache.insert(key, found);
    return found;
}

QPixmap tinted(std::string_view symbol, const QColor& color, int size, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    // Everything that affects the pixels is in the key, alpha included: "house|#ff202020|16|2".
    const QString key = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())) +
                        QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') +
                        QString::number(size) + QLatin1Char('|') + QString::number(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd()) {
        return *it;
    }
    // Qt may return a smaller pixmap than asked for, so the size and ratio below are read from it.
    // Size 16 at ratio 2 normally gives 32 pixels a side.
    QPixmap shape = icon(symbol).pixmap(QSize(size, size), devicePixelRatio);
    QPixmap out(shape.size());
    out.setDevicePixelRatio(shape.devicePixelRatio());
    // A new pixmap starts with undefined contents, and the tint depends on its alpha.
    out.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is cached and returned.
        QPainter painter(&out);
        painter.drawPixmap(0, 0, shape);
        // SourceIn keeps the colour only where something is already drawn, in proportion to its
        // alpha, so the shape must come first and its soft edges stay soft.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(out.rect(), color);
    }
    cache.insert(key, out);
    return out;
}

} // namespace sorvel::diskusage::SymbolIcons
