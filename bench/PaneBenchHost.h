// A pane host for the benchmarks that drive a pane's content offscreen: it answers the content's
// questions and does nothing for its commands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QMenu>
#include <QObject>

#include "Sorvel/Widgets/PaneContentHost.h"

namespace sorvel::bench {

class BenchHost : public QObject, public app::PaneContentHost {
public:
    explicit BenchHost(app::PaneModel& pane) : pane_(pane) {}
    QObject* hostObject() override { return this; }
    app::PaneModel& model() override { return pane_; }
    void open(const std::vector<FileItem>&) override {}
    void openFromDoubleClick(const FileItem&) override {}
    void toggleQuickLook() override {}
    void handleDrop(const std::vector<FileLocation>&, const FileLocation&, bool) override {}
    void activatePane() override {}
    void requestPaneSwitch() override {}
    std::unique_ptr<QMenu> contextMenu(const std::vector<FileItem>&) override { return nullptr; }
    void commitRename(const FileItem&, const std::string&) override {}
    void renameSelection() override {}

private:
    app::PaneModel& pane_;
};

} // namespace sorvel::bench
