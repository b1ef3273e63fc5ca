#include "Sorvel/Widgets/FileDialogLocale.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPointer>

namespace sorvel::app::FileDialogLocale {

namespace {

// The columns of Qt's file system model.
constexpr int sizeColumn = 1;
constexpr int dateColumn = 3;

class LocalizedFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr ||
            (index.column() != sizeColumn && index.column() != dateColumn)) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex source = mapToSource(index);
        if (index.column() == sizeColumn) {
            // A folder shows no size, as in the model itself.
            return files->isDir(source) ? QString() : QLocale().formattedDataSize(files->size(source));
        }
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    }
};

// Gives each file dialog the localised view of its list as it first shows (a native dialog has no
// list of Qt's and takes none).
class Installer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QFileDialog*>(watched);
                dialog != nullptr && dialog->proxyModel() == nullptr &&
                dialog->findChild<QAbstractItemView*>() != nullptr) {
                dialog->setProxyModel(new LocalizedFileList(dialog));
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void install(QApplication& application)
{
    static QPointer<Installer> installer;
    if (!installer) {
        installer = new Installer(&application);
        application.installEventFilter(installer);
    }
}

} // namespace sorvel::app::FileDialogLocale
