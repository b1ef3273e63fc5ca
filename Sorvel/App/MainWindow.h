// The main window of the application: one per window, holding tabs of two panes.
#pragma once

#include <QMainWindow>

namespace sorvel::app {

class MainWindow : public QMainWindow {
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace sorvel::app
