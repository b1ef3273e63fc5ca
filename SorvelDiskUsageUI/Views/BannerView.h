// A one-line notice across the top of a result: a tinted symbol, the text, and a faint wash of the
// tint behind them.
#pragma once

#include <string>

#include <QColor>
#include <QWidget>

class QLabel;

namespace sorvel::diskusage {

class BannerView : public QWidget {
    Q_OBJECT

public:
    explicit BannerView(QWidget* parent = nullptr);

    void setContent(const std::string& symbol, const QString& text, const QColor& tint);
    QString text() const;
    const std::string& symbol() const { return symbol_; }
    QColor tint() const { return tint_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* icon_;
    QLabel* text_;
    std::string symbol_;
    QColor tint_;
};

} // namespace sorvel::diskusage
