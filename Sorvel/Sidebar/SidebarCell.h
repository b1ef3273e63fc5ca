// One row of the sidebar other than a section header: an icon, a title cut at its tail, and at the
// trailing edge up to two small buttons: the warning that a network disk runs over Wi-Fi, then the
// accessory that shows a state or the eject control. The last button (or the title) ends as far from
// the visible right edge as the icon starts from the visible left one. What the buttons do is handed
// in as closures. The sidebar's delegate builds a fresh cell for every row it paints or is clicked.
#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QIcon>
#include <QRect>
#include <QString>

#include "Sorvel/Widgets/Tint.h"

class QPainter;
class QPalette;
class QWidget;

namespace sorvel::app {

class SidebarCell {
public:
    enum class Accessory { eject, ejecting, connected, connecting, connectionFailed, filterActive, connectionLost };
    using Tint = app::Tint;

    struct AccessoryLook {
        QIcon image;
        QString description;
        Tint tint = Tint::none;
        std::optional<QString> toolTip;
        bool enabled = false;
    };
    static AccessoryLook look(Accessory accessory);
    // "Connected over Wi-Fi while Ethernet is available: …", the warning of a volume on Wi-Fi.
    static QString wifiWarning();
    // "Connected over Wi-Fi": the warning button's description.
    static QString wifiDescription();

    static constexpr int iconLeading = 2;
    static constexpr int iconSize = 16;
    static constexpr int labelGap = 6;
    static constexpr int accessoryWidth = 16;
    static constexpr int warningWidth = 18;
    static constexpr int buttonGap = 4;
    static constexpr int trailingInset = 2;

    std::function<void()> onAccessory;
    // Gets the view the warning button sits in and the button's rectangle there.
    std::function<void(QWidget* view, QRect button)> onWarning;
    // The row's tooltip.
    std::optional<QString> toolTip;

    // Called once, on a fresh cell.
    void configure(QString title, QIcon image, std::optional<Accessory> accessory,
                   std::optional<QString> warning);

    const QString& title() const { return title_; }
    const QIcon& image() const { return image_; }
    const std::optional<Accessory>& accessory() const { return accessory_; }
    const std::optional<QString>& warning() const { return warning_; }

    struct Geometry {
        QRect icon;
        QRect label;
        std::optional<QRect> warning;
        std::optional<QRect> accessory;
    };
    // The parts inside the row's rectangle `cell`, both in the coordinates of the visible area `visible`.
    Geometry layout(const QRect& cell, const QRect& visible) const;

    void paint(QPainter& painter, const QRect& cell, const QRect& visible, const QPalette& palette,
               bool selected) const;
    // A click at `point`: runs the closure of the enabled button there and answers true, else false.
    bool click(QPoint point, const QRect& cell, const QRect& visible, QWidget* view) const;
    // The tooltip of the button at `point`, else the row's.
    std::optional<QString> toolTipAt(QPoint point, const QRect& cell, const QRect& visible) const;

    void accessoryClicked() const;
    void warningClicked(QWidget* view, QRect button) const;

private:
    QString title_;
    QIcon image_;
    std::optional<Accessory> accessory_;
    std::optional<QString> warning_;
};

} // namespace sorvel::app
