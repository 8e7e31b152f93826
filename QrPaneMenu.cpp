#include "QrPaneMenu.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <filesystem>

QrPaneMenu::QrPaneMenu(QWebEngineView *view) : QObject(view), view(view)
{
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &QrPaneMenu::showMenu);
    connect(view->page()->profile(), &QWebEngineProfile::downloadRequested, this, &QrPaneMenu::save);
}

void QrPaneMenu::showMenu(const QPoint &pos)
{
    const QWebEngineContextMenuRequest *request = view->lastContextMenuRequest();
    if (!request)
        return;
    QWebEnginePage *page = view->page();
    auto *menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [menu, page](const QString &text, QWebEnginePage::WebAction action) {
        connect(menu->addAction(text), &QAction::triggered, page, [page, action] { page->triggerAction(action); });
    };
    if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage) {
        add(QStringLiteral("保存图片(&S)…"), QWebEnginePage::DownloadImageToDisk);
        add(QStringLiteral("复制图片(&C)"), QWebEnginePage::CopyImageToClipboard);
        add(QStringLiteral("复制图片地址(&A)"), QWebEnginePage::CopyImageUrlToClipboard);
    }
    if (!request->selectedText().isEmpty())
        add(QStringLiteral("复制(&C)"), QWebEnginePage::Copy);
    if (!page->url().isEmpty()) {
        if (!menu->isEmpty())
            menu->addSeparator();
        add(QStringLiteral("重新加载(&R)"), QWebEnginePage::Reload);
    }
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(view->mapToGlobal(pos));
}

// <account id>.<type>, with nothing in it that could lead out of the chosen folder.
static QString suggestedFileName(const QWebEngineDownloadRequest *download)
{
    QString name = QUrlQuery(download->url()).queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
    for (QChar &c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("qrcode");

    QString suffix = QMimeDatabase().mimeTypeForName(download->mimeType()).preferredSuffix();
    if (suffix.isEmpty())
        suffix = QFileInfo(download->suggestedFileName()).suffix();
    if (suffix.isEmpty())
        suffix = QStringLiteral("png");
    return name + QLatin1Char('.') + suffix;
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

void QrPaneMenu::save(QWebEngineDownloadRequest *download)
{
    const QString name = suggestedFileName(download);
    const QString suffix = QFileInfo(name).suffix();
    const QString path = QFileDialog::getSaveFileName(
        view->window(), QStringLiteral("保存图片"), QDir(defaultFolder()).filePath(name),
        QStringLiteral("图片 (*.%1);;所有文件 (*)").arg(suffix));
    if (path.isEmpty()) {
        download->cancel();
        return;
    }

    // Written beside the target under a passing name and moved over it once complete,
    // so a failed save leaves neither a partial file nor a damaged earlier one.
    const QFileInfo target(path);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(QStringLiteral(".%1.%2.part")
                                      .arg(target.fileName())
                                      .arg(QCoreApplication::applicationPid()));
    connect(download, &QWebEngineDownloadRequest::stateChanged, this, [this, download, path](auto state) {
        if (state == QWebEngineDownloadRequest::DownloadRequested
            || state == QWebEngineDownloadRequest::DownloadInProgress)
            return;
        const QDir folder(download->downloadDirectory());
        const QString part = folder.filePath(download->downloadFileName());
        QString failure;
        if (state == QWebEngineDownloadRequest::DownloadCompleted) {
            std::error_code error;
            std::filesystem::rename(QFile::encodeName(part).toStdString(),
                                    QFile::encodeName(path).toStdString(), error);
            failure = QString::fromStdString(error.message());
            if (!error)
                return;
        } else if (state == QWebEngineDownloadRequest::DownloadInterrupted) {
            failure = download->interruptReasonString();
            download->cancel(); // no resuming later: the part file goes now
        }
        // The engine may have left an intermediate file of its own beside the part file.
        for (const QString &left : folder.entryList({download->downloadFileName() + QLatin1Char('*')},
                                                    QDir::Files | QDir::Hidden))
            QFile::remove(folder.filePath(left));
        if (!failure.isEmpty())
            QMessageBox::warning(view->window(), QStringLiteral("保存图片"),
                                 QStringLiteral("图片未能保存到 %1。\n原因：%2").arg(QDir::toNativeSeparators(path), failure));
    });
    download->accept();
}
