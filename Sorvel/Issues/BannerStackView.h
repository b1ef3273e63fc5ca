// The error centre's banners as a window shows them at its top right: one card per banner, oldest at
// the top. A card without a problem shows its message and its own buttons; a card with an explained
// problem shows the explanation, a solution line, the technical detail on demand and one button per
// remedy. Cards are matched to banners by identifier, so a card keeps its "Details" choice when the
// full explanation replaces the quick one.
#pragma once

#include <map>

#include <QFrame>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "Sorvel/Issues/ErrorCenter.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace sorvel::app {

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
    QLabel* addLabel(QVBoxLayout& column, const QString& text, bool selectable);

    ErrorCenter::Banner banner_;
    std::function<void()> onClose_;
    bool showDetail_ = false;
    QLabel* icon_ = nullptr;
    QWidget* column_ = nullptr;
    QToolButton* close_ = nullptr;
};

class BannerStackView : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 6;
    static constexpr int sideInset = 12;
    static constexpr int topInset = 8;

    explicit BannerStackView(ErrorCenter& center, QWidget* parent = nullptr);

    // The cards, in the list's order.
    std::vector<BannerRow*> rows() const;

signals:
    // The cards changed: a window lays the stack out again.
    void contentChanged();

private:
    void sync();

    ErrorCenter& center_;
    QVBoxLayout* layout_ = nullptr;
    std::map<QUuid, QPointer<BannerRow>> rows_;
};

} // namespace sorvel::app
