#include "ImageSaver.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QFileSystemWatcher>
#include <QLocale>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <memory>

ImageSaver::ImageSaver(QWebEngineProfile *profile, QWidget *window) : QObject(window), window(window)
{
    connect(profile, &QWebEngineProfile::downloadRequested, this, &ImageSaver::downloadRequested);
}

void ImageSaver::saveImage(QWebEnginePage *page, const QUrl &url, const QString &id)
{
    wanted = url;
    wantedId = id;
    page->triggerAction(QWebEnginePage::DownloadImageToDisk);
}

// The suffix that the picture's own bytes call for, or none when they are no picture.
static QString imageSuffix(const QByteArray &data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (data.startsWith("\xff\xd8\xff"))
        return QStringLiteral("jpg");
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return QStringLiteral("gif");
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    if (data.startsWith("BM"))
        return QStringLiteral("bmp");
    return {};
}

// The account id, with nothing in it that could lead out of the chosen folder or
// show the name other than it is.
static QString baseName(const QString &id)
{
    QString name;
    for (const QChar c : id) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            name += QLatin1Char('_');
        else if (c.category() != QChar::Other_Format)
            name += c;
    }
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("qrcode") : name;
}

static QString defaultFolder()
{
    for (const auto location : {QStandardPaths::PicturesLocation, QStandardPaths::DownloadLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QDir(folder).exists())
            return folder;
    }
    return QDir::homePath();
}

// The engine reports a download cancelled before it has deleted its partial file, so the
// folder may not go at once: it goes as soon as the engine has emptied it.
static void removeFolder(const std::shared_ptr<QTemporaryDir> &folder, QObject *context)
{
    const QString path = folder->path();
    if (QDir(path).removeRecursively())
        return;
    auto *watcher = new QFileSystemWatcher({path}, context);
    const auto retry = [watcher, path] {
        if (QDir(path).removeRecursively())
            watcher->deleteLater();
    };
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, retry);
    retry();
}

void ImageSaver::downloadRequested(QWebEngineDownloadRequest *download)
{
    if (download->url() != std::exchange(wanted, QUrl()) || download->isSavePageDownload()) {
        download->cancel();
        return;
    }
    auto folder = std::make_shared<QTemporaryDir>();
    const QString temporary = QDir::toNativeSeparators(QDir::tempPath());
    if (!folder->isValid()) {
        download->cancel();
        QMessageBox::warning(window, QStringLiteral("保存图片"),
                             QStringLiteral("图片没有取到。\n原因：临时文件夹 %1 不能使用（%2）。").arg(temporary, folder->errorString()));
        return;
    }
    const QString id = wantedId;
    download->setDownloadDirectory(folder->path());
    download->setDownloadFileName(QStringLiteral("image"));
    // Why the picture did not come in, once it is known. The engine holds a download that
    // failed to write open, waiting to resume it: it is cancelled instead.
    auto problem = std::make_shared<QString>();
    const auto stop = [download, problem](const QString &why) {
        if (problem->isEmpty())
            *problem = why;
        download->cancel();
    };
    connect(download, &QWebEngineDownloadRequest::interruptReasonChanged, this, [download, stop, temporary] {
        if (download->interruptReason() != QWebEngineDownloadRequest::NoReason)
            stop(QStringLiteral("临时文件夹 %1 不能写入（%2）。").arg(temporary, download->interruptReasonString()));
    });
    // The picture comes into the program's memory: none bigger than a picture of a code can be.
    const auto tooBig = [download, stop] {
        if (std::max(download->receivedBytes(), download->totalBytes()) > maxImageBytes)
            stop(QStringLiteral("图片大于 %1 MiB。").arg(maxImageBytes >> 20));
    };
    connect(download, &QWebEngineDownloadRequest::totalBytesChanged, this, tooBig);
    connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, this, tooBig);
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download, folder, id, problem] {
        QByteArray image;
        if (problem->isEmpty() && download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
            QFile file(QDir(folder->path()).filePath(download->downloadFileName()));
            if (file.open(QIODevice::ReadOnly))
                image = file.readAll();
            if (image.isEmpty())
                *problem = file.errorString();
        }
        removeFolder(folder, this);
        // Asked from the event loop, not from inside the engine's signal.
        if (!image.isEmpty()) {
            QMetaObject::invokeMethod(this, [this, image, id] { askAndWrite(image, id); }, Qt::QueuedConnection);
        } else if (!problem->isEmpty()) {
            const QString text = QStringLiteral("图片没有取到。\n原因：%1").arg(*problem);
            QMetaObject::invokeMethod(
                this, [this, text] { QMessageBox::warning(window, QStringLiteral("保存图片"), text); },
                Qt::QueuedConnection);
        }
    });
    // Should the program end before the picture is in, the folder goes with it.
    connect(this, &QObject::destroyed, download, [download, folder] {
        download->cancel();
        folder->remove();
    });
    download->accept();
}

// Qt's dialog names the kinds of its files and folders in English, untranslated ("Folder",
// "png File"): here they are Chinese, as the rest of the dialog.
class ChineseFileKinds : public QFileIconProvider
{
public:
    QString type(const QFileInfo &info) const override
    {
        if (info.isRoot())
            return QStringLiteral("驱动器");
        if (info.isDir())
            return QStringLiteral("文件夹");
        return info.suffix().isEmpty() ? QStringLiteral("文件") : QStringLiteral("%1 文件").arg(info.suffix());
    }
};

// And its dates, which it writes in the system's locale (Qt 6.4: "19 Dec").
class ChineseDates : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (files && index.column() == 3 && role == Qt::DisplayRole)
            return QLocale(QLocale::Chinese, QLocale::China).toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

void ImageSaver::askAndWrite(const QByteArray &image, const QString &id)
{
    const QString suffix = imageSuffix(image);
    if (suffix.isEmpty()) {
        QMessageBox::warning(window, QStringLiteral("保存图片"), QStringLiteral("这不是可以保存的图片。"));
        return;
    }
    const QString path = askPath(window, QStringLiteral("保存图片"), id, suffix, QStringLiteral("图片"));
    if (!path.isEmpty())
        write(window, QStringLiteral("保存图片"), path, image);
}

QString ImageSaver::askPath(QWidget *window, const QString &title, const QString &id, const QString &suffix,
                            const QString &kind)
{
    // Qt's own dialog, on every desktop: it speaks the window's Chinese (Qt's translations),
    // where the desktop's chooser speaks the desktop's language beside Qt's Chinese buttons.
    ChineseFileKinds kinds;
    QFileDialog dialog(window, title, QDir(defaultFolder()).filePath(baseName(id) + QLatin1Char('.') + suffix),
                       QStringLiteral("%1 (*.%2);;所有文件 (*)").arg(kind, suffix));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&kinds);
    dialog.setProxyModel(new ChineseDates(&dialog));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix gets the file's own.
    dialog.setDefaultSuffix(suffix);
    // The grip would sit over the corner of 取消.
    dialog.setSizeGripEnabled(false);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

void ImageSaver::write(QWidget *window, const QString &title, const QString &path, const QByteArray &data)
{
    // Written beside the target and moved over it once complete, so a failed save leaves
    // neither a partial file nor a damaged earlier one. A small write stays in the buffer
    // until the commit, whose own flush can fail unseen (Qt 6.4): flushed first, and checked.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush() || !file.commit()) {
        QMessageBox::warning(window, title,
                             QStringLiteral("图片未能保存到 %1。\n原因：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}
