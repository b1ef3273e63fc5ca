#include "Sorvel/App/MainWindow.h"

namespace sorvel::app {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Sorvel"));
    resize(1100, 700);
}

} // namespace sorvel::app
