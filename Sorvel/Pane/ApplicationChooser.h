// "Other…" of Open With: a list of the installed applications (their desktop entries) to pick one from.
#pragma once

#include <optional>
#include <string>

#include <QDialog>

class QListWidget;

namespace sorvel::app {

class ApplicationChooser : public QDialog {
    Q_OBJECT

public:
    explicit ApplicationChooser(const QString& title, QWidget* parent = nullptr);

    // The chosen application's desktop-file ID; none when cancelled or nothing was chosen.
    static std::optional<std::string> choose(QWidget* parent, const QString& title);

    QListWidget* list() const { return list_; }
    std::optional<std::string> chosen() const;

private:
    QListWidget* list_ = nullptr;
};

} // namespace sorvel::app
