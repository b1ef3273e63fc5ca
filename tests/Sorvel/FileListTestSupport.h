// Helpers of the file list's tests: a pane host that records what the list asks of it and is wired to
// the pane model as the pane controller wires itself (listing changes reload the list, selection changes
// reach it), and a fixture with a listed pane, its list shown in an offscreen window.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QMenu>
#include <QTest>
#include <QWidget>

#include "Sorvel/FileList/FileListController.h"
#include "Sorvel/FileList/FileListModel.h"
#include "Sorvel/FileList/FileTableView.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "tests/Sorvel/PaneTestSupport.h"

namespace sorvel::testing {

class TestPaneHost : public QObject, public app::PaneContentHost {
public:
    struct Drop {
        std::vector<FileLocation> locations;
        FileLocation destination;
        bool copy = false;
    };
    struct Rename {
        FileItem item;
        std::string name;
    };

    explicit TestPaneHost(app::PaneModel& pane) : pane_(pane) {}

    // The wiring the pane controller makes between its model and its content.
    void attach(app::FileListController& list)
    {
        connect(&pane_, &app::PaneModel::itemsChanged, &list, [&list] { list.reloadItems(); });
        connect(&pane_, &app::PaneModel::selectionChanged, &list, [&list] { list.syncSelectionFromModel(); });
        connect(&pane_, &app::PaneModel::locationChanged, &list, [&list] { list.updateOriginColumnVisibility(); });
    }

    QObject* hostObject() override { return this; }
    app::PaneModel& model() override { return pane_; }
    void open(const std::vector<FileItem>& items) override { opened.push_back(items); }
    void openFromDoubleClick(const FileItem& item) override { doubleClicked.push_back(item); }
    void toggleQuickLook() override { ++quickLooks; }
    void handleDrop(const std::vector<FileLocation>& locations, const FileLocation& destination, bool copy) override
    {
        drops.push_back({locations, destination, copy});
    }
    void activatePane() override { ++activations; }
    void requestPaneSwitch() override { ++switches; }
    std::unique_ptr<QMenu> contextMenu(const app::ItemView& items) override
    {
        menus.push_back(items.copies());
        return nullptr;
    }
    // What the pane controller does with a rename: the engine renames, and the pane lists again.
    void commitRename(const FileItem& item, const std::string& newName) override
    {
        renames.push_back({item, newName});
        if (!performRenames) {
            return;
        }
        core::FileOperationEngine engine(
            [](const FileLocation&) {
                return std::shared_ptr<FileProvider>(&core::LocalFileProvider::shared(), [](FileProvider*) {});
            },
            [](const QUuid&) { return nullptr; });
        try {
            engine.rename(item, newName);
        } catch (const std::exception& error) {
            renameErrors.emplace_back(error.what());
        }
    }
    void renameSelection() override { ++batchRenames; }

    std::vector<std::vector<FileItem>> opened;
    std::vector<FileItem> doubleClicked;
    int quickLooks = 0;
    std::vector<Drop> drops;
    int activations = 0;
    int switches = 0;
    std::vector<std::vector<FileItem>> menus;
    std::vector<Rename> renames;
    std::vector<std::string> renameErrors;
    int batchRenames = 0;
    bool performRenames = true;

private:
    app::PaneModel& pane_;
};

inline void writeText(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

class FileListTest : public PaneTest {
protected:
    FileListTest() { SettingsKey::registerDefaults(SettingsStore::standard()); }

    // A list over a listed pane at the scratch folder (or `location`), shown 900 × 600.
    void showList(std::optional<FileLocation> location = std::nullopt)
    {
        pane = listedPaneAt(location.value_or(at("")));
        host = std::make_unique<TestPaneHost>(*pane);
        list = std::make_unique<app::FileListController>(*pane, host.get());
        host->attach(*list);
        list->reloadItems();
        window = std::make_unique<QWidget>();
        list->view()->setParent(window.get());
        list->view()->resize(900, 600);
        window->resize(900, 600);
        window->show();
        window->activateWindow();
        list->table()->setFocus();
        QCoreApplication::processEvents();
    }
    ~FileListTest() override
    {
        list.reset();
        window.reset();
    }

    app::FileTableView& table() { return *list->table(); }
    QModelIndex rowOf(const std::string& name) { return list->row(at(name)); }
    void selectOnly(const std::string& name) { pane->setSelection(app::LocationSet{at(name)}); }
    // A point on the row's name text, in the viewport's coordinates.
    QPoint onName(const QModelIndex& row)
    {
        QRect cell = table().visualRect(row);
        return {cell.left() + 30, cell.center().y()};
    }
    // A double click as the window system delivers one: press, release, double click, release.
    void doubleClick(QPoint point)
    {
        QTest::mousePress(table().viewport(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(table().viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(table().viewport(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(table().viewport(), Qt::LeftButton, {}, point);
    }
    bool reloadedWith(const std::string& name)
    {
        return runEventsUntil([&] { return list->row(at(name)).isValid(); });
    }

    std::unique_ptr<app::PaneModel> pane;
    std::unique_ptr<TestPaneHost> host;
    std::unique_ptr<app::FileListController> list;
    std::unique_ptr<QWidget> window;
};

} // namespace sorvel::testing
