// The content of the window when there is no result to show: a large symbol, a title and a message,
// centred in the space.
#pragma once

#include <string>

#include <QWidget>

class QLabel;

namespace sorvel::diskusage {

class MessageView : public QWidget {
    Q_OBJECT

public:
    explicit MessageView(QWidget* parent = nullptr);

    void setContent(const std::string& symbol, const QString& title, const QString& message);
    QString title() const;
    QString message() const;
    const std::string& symbol() const { return symbol_; }

private:
    QLabel* icon_;
    QLabel* title_;
    QLabel* message_;
    std::string symbol_;
};

} // namespace sorvel::diskusage
