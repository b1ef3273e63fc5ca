// The error centre's banners as a window shows them at its top right: one card per banner, oldest at
// the top. A card without a problem shows its message and its own buttons; a card with an explained
// problem shows the explanation, a solution line, the technical detail on demand, its own buttons and
// one button per remedy. Cards are matched to banners by identifier, so a card keeps its "Details" choice
// when the full explanation replaces the quick one.
#pragma once

#include <map>
#include <vector>

#include <QFrame>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "Sorvel/Issues/ErrorCenter.h"

class QGraphicsEffect;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace sorvel::app {

// The soft shadow under a card: black at 12 %, blur 6, 2 points down.
QGraphicsEffect* cardShadow(QWidget* card);

class BannerRow : public QFrame {
    Q_OBJECT

public:
    static constexpr int margin = 10;
    static constexpr int cornerRadius = 10;

    BannerRow(const ErrorCenter::Banner& banner, std::function<void()> onClose, QWidget* parent = nullptr);

    // Redraws the card for a changed banner with the same identifier; the detail choice stays.
    void setBanner(const ErrorCenter::Banner& banner);
    const ErrorCenter::Banner& banner() const { return banner_; }
    bool showsDetail() const { return showDetail_; }

    // What the card shows, in order, and the titles of its buttons (the close button not counted).
    QStringList shownTexts() const;
    QStringList buttonTitles() const;
    // The button with this title, or none; and the close button.
    QPushButton* button(const QString& title) const;
    QToolButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void addPlain(QVBoxLayout& column);
    void addExplained(QVBoxLayout& column, const ExplainedIssue& problem);
    // The banner's own buttons; each closes the card after its handler.
    void addActions(QHBoxLayout& buttons);
    QLabel* addLabel(QVBoxLayout& column, const QString& text, bool selectable);

    ErrorCenter::Banner banner_;
    std::function<void()> onClose_;
    bool showDetail_ = false;
    QLabel* icon_ = nullptr;
    QWidget* column_ = nullptr;
    QToolButton* close_ = nullptr;
};

// Cards come in and go out moving from the top edge while they fade, and the others move to their
// new places, on a spring (response 0.5 s, damping 0.85); a card whose banner changes in place is
// redrawn where it stands.
class BannerStackView : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 6;
    static constexpr int sideInset = 12;
    static constexpr int topInset = 8;
    static constexpr int maximumWidth = 560;
    // The spring's response and damping fraction, and how long it takes to come to rest.
    static constexpr double springResponse = 0.5;
    static constexpr double springDamping = 0.85;
    static constexpr int springDurationMs = 650;

    explicit BannerStackView(ErrorCenter& center, QWidget* parent = nullptr);

    // The cards, in the list's order; and the cards still on their way out.
    std::vector<BannerRow*> rows() const;
    std::vector<BannerRow*> leavingRows() const;
    // Where a card comes to rest.
    QRect restingGeometry(const BannerRow& row) const;

    // The spring as an easing curve: its position at `progress` of springDurationMs.
    static double spring(double progress);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // The cards changed: a window lays the stack out again.
    void contentChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    // Moves every card to its resting place, on the spring when `animated`.
    void place(bool animated, const std::vector<BannerRow*>& entering);
    void leave(BannerRow* row);
    void updateVisibility();

    ErrorCenter& center_;
    std::vector<QUuid> order_;
    std::map<QUuid, QPointer<BannerRow>> rows_;
    std::vector<QPointer<BannerRow>> leaving_;
};

} // namespace sorvel::app
