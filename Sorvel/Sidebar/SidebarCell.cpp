/*
 * Lays out, paints and hit-tests one sidebar row from the values that configure stored. Painting,
 * clicks and tooltips each compute the geometry afresh through layout, so a button reacts exactly
 * where it was drawn provided the callers pass the same two rectangles. layout fills in a button's
 * rectangle only when that button is set, which is why the other methods may dereference
 * accessory_ once they have seen its rectangle. The look of an accessory comes from one table,
 * whose enabled flag governs both the faded painting and whether a click counts.
 */
#include "Sorvel/Sidebar/SidebarCell.h"

#include <algorithm>

#include <QPainter>
#include <QPalette>

#include "Sorvel/State/Localization.h"
#include "Sorvel/Widgets/ThemedIcon.h"

namespace sorvel::app {

// Only the eject and connected looks are enabled; the others are mere signs. A look without a
// tooltip of its own makes toolTipAt show the description instead.
SidebarCell::AccessoryLook SidebarCell::look(Accessory accessory)
{
    switch (accessory) {
    case Accessory::eject:
        return {themed({"media-eject", "media-eject-symbolic"}), L("Eject"), Tint::none, L("Eject"), true};
    case Accessory::ejecting:
        return {themed({"media-eject", "media-eject-symbolic"}), L("Eject"), Tint::none, L("Ejecting…"),
                false};
    case Accessory::connected:
        return {themed({"network-transmit-receive", "network-idle", "emblem-ok-symbolic"}), L("Connected"),
                Tint::green, L("Connected — click to disconnect"), true};
    case Accessory::connecting:
        return {themed({"content-loading-symbolic", "view-more", "view-more-horizontal-symbolic"}),
                L("Connecting"), Tint::none, std::nullopt, false};
    case Accessory::connectionFailed:
        return {themed({"dialog-warning", "dialog-warning-symbolic"}), L("Connection failed"), Tint::amber,
                std::nullopt, false};
    case Accessory::connectionLost:
        // Its tooltip, which says since when and why, is the row's. A solid sign, as the failed mark's
        // triangle is: the thin arrows of a network glyph all but vanish under the tint.
        return {themed({"dialog-error-symbolic", "dialog-error", "process-stop"}), L("Connection lost"),
                Tint::red, std::nullopt, false};
    case Accessory::filterActive:
        // Leaves the switch for the return below it, so the function ends in a value on every
        // path.
        break;
    }
    return {themed({"view-filter", "view-filter-symbolic", "edit-find"}), L("Filter active"), Tint::accent,
            std::nullopt, false};
}

QString SidebarCell::wifiWarning()
{
    return L("Connected over Wi-Fi while Ethernet is available: transfers are slower. Click to reconnect it "
             "over Ethernet.");
}

QString SidebarCell::wifiDescription()
{
    return L("Connected over Wi-Fi");
}

void SidebarCell::configure(QString title, QIcon image, std::optional<Accessory> accessory,
                            std::optional<QString> warning)
{
    title_ = std::move(title);
    image_ = std::move(image);
    accessory_ = accessory;
    warning_ = std::move(warning);
}

SidebarCell::Geometry SidebarCell::layout(const QRect& cell, const QRect& visible) const
{
    // Integer division rounds the offset: a 16 pixel icon starts 4 pixels down in a row 24 high,
    // and also in one 25 high.
    auto centred = [&](int left, int width, int height) {
        return QRect(left, cell.top() + (cell.height() - height) / 2, width, height);
    };
    Geometry geometry;
    geometry.icon = centred(cell.left() + iconLeading, iconSize, iconSize);
    // The trailing margin mirrors the icon's distance from the visible left edge.
    const int leadingGap = geometry.icon.left() - visible.left();
    const int trailingGap = visible.right() - cell.right();
    // end is exclusive, hence the +1 on QRect's inclusive right(). With the visible area at 0 to
    // 199 and the cell at 10 to 195, the icon starts at 12, the gaps are 12 and 4, and end is 196
    // - 8 = 188, which leaves 12 free pixels on the right as well. The max keeps the content
    // inside the cell when its trailing gap is already the larger one.
    const int end = cell.right() + 1 - std::max(0, leadingGap - trailingGap);
    int trailing = end;
    // Buttons are placed from the edge inwards, the accessory first. With end at 188 it starts at
    // 172, the warning at 150, and the label must stop at 146. Without an accessory the warning
    // moves out to the edge.
    if (accessory_) {
        geometry.accessory = centred(trailing - accessoryWidth, accessoryWidth, iconSize);
        trailing = geometry.accessory->left() - buttonGap;
    }
    if (warning_) {
        geometry.warning = centred(trailing - warningWidth, warningWidth, iconSize);
        trailing = geometry.warning->left() - buttonGap;
    }
    const int labelLeft = geometry.icon.right() + 1 + labelGap;
    const int labelRight = accessory_ || warning_ ? trailing : end;
    // In a very narrow row the buttons can reach past the label's start; the width then becomes
    // zero instead of negative.
    geometry.label = QRect(labelLeft, cell.top(), std::max(0, labelRight - labelLeft), cell.height());
    return geometry;
}

namespace {

void paintTinted(QPainter& painter, const QIcon& icon, const QRect& rect, const std::optional<QColor>& tint,
                 bool enabled)
{
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    // The icon is drawn as a square on the shorter side, so the 18 by 16 warning button gets a 16
    // pixel icon centred in it, not a stretched one.
    const int side = std::min(rect.width(), rect.height());
    QPixmap pixmap = icon.pixmap(QSize(side, side), ratio, enabled ? QIcon::Normal : QIcon::Disabled);
    if (tint && !pixmap.isNull()) {
        QPainter tinting(&pixmap);
        // SourceIn keeps the icon's alpha and replaces its colours, so the shape survives in a
        // single tint. A null pixmap is left out because it cannot be painted on.
        tinting.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor colour = *tint;
        if (!enabled) {
            // The fill would cover the greyed colours of the disabled pixmap, so the faded look is
            // put into the tint itself.
            colour.setAlphaF(0.55);
        }
        tinting.fillRect(pixmap.rect(), colour);
    }
    QRect target(0, 0, side, side);
    target.moveCenter(rect.center());
    painter.drawPixmap(target, pixmap);
}

} // namespace

void SidebarCell::paint(QPainter& painter, const QRect& cell, const QRect& visible, const QPalette& palette,
                        bool selected) const
{
    const Geometry geometry = layout(cell, visible);
    paintTinted(painter, image_, geometry.icon, std::nullopt, true);
    painter.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // Measured with the painter's current font, so the caller has to set the font before calling
    // paint.
    const QString shown = painter.fontMetrics().elidedText(title_, Qt::ElideRight, geometry.label.width());
    painter.drawText(geometry.label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (geometry.warning) {
        paintTinted(painter,
                    themed({"network-wireless-signal-weak", "network-wireless-signal-weak-symbolic",
                            "network-wireless", "dialog-warning"}),
                    *geometry.warning, tintColor(Tint::amber, palette), true);
    }
    if (geometry.accessory) {
        const AccessoryLook accessoryLook = look(*accessory_);
        std::optional<QColor> tint;
        // No tint must stay an empty optional, because any colour passed on would be filled over
        // the icon.
        if (accessoryLook.tint != Tint::none) {
            tint = tintColor(accessoryLook.tint, palette);
        }
        paintTinted(painter, accessoryLook.image, *geometry.accessory, tint, accessoryLook.enabled);
    }
}

// True means that a button took the click, even if no closure is set for it. A click on the title
// or on a disabled accessory returns false, which leaves it to the caller as a click on the row.
bool SidebarCell::click(QPoint point, const QRect& cell, const QRect& visible, QWidget* view) const
{
    const Geometry geometry = layout(cell, visible);
    if (geometry.warning && geometry.warning->contains(point)) {
        warningClicked(view, *geometry.warning);
        return true;
    }
    if (geometry.accessory && geometry.accessory->contains(point) && look(*accessory_).enabled) {
        accessoryClicked();
        return true;
    }
    return false;
}

std::optional<QString> SidebarCell::toolTipAt(QPoint point, const QRect& cell, const QRect& visible) const
{
    const Geometry geometry = layout(cell, visible);
    if (geometry.warning && geometry.warning->contains(point)) {
        return warning_;
    }
    // Unlike in click, a disabled accessory counts here, so a sign such as "Connecting" still
    // explains itself.
    if (geometry.accessory && geometry.accessory->contains(point)) {
        const AccessoryLook accessoryLook = look(*accessory_);
        return accessoryLook.toolTip ? accessoryLook.toolTip : accessoryLook.description;
    }
    return toolTip;
}

void SidebarCell::accessoryClicked() const
{
    // Calling an empty std::function throws, so a cell without a closure has to be caught here.
    if (onAccessory) {
        onAccessory();
    }
}

void SidebarCell::warningClicked(QWidget* view, QRect button) const
{
    if (onWarning) {
        onWarning(view, button);
    }
}

} // namespace sorvel::app
