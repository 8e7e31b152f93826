#pragma once

#include <QObject>
#include <QUrl>

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;
class QWidget;

// Saves the picture that the user asked to save from the pane, and nothing else: every
// other download of the profile is cancelled as it is asked for. The picture is fetched
// into a private folder, taken into memory and removed from there before the user is
// asked where to put it, so that no copy stays behind whatever happens next.
class ImageSaver : public QObject
{
    Q_OBJECT

public:
    ImageSaver(QWebEngineProfile *profile, QWidget *window);

    // A picture of a QR code takes a few kilobytes; none bigger than this is taken in.
    static constexpr qint64 maxImageBytes = 4 << 20;

    // Saves the picture at url, shown in page for the account id, after asking the user where.
    void saveImage(QWebEnginePage *page, const QUrl &url, const QString &id);

    // Asks the user where to save a file of the kind, with the suffix, for the account id:
    // first proposed named after the id, in the user's pictures folder. Empty when cancelled.
    static QString askPath(QWidget *window, const QString &title, const QString &id, const QString &suffix,
                           const QString &kind);
    // Writes the whole file or leaves the earlier one as it was; says why when it cannot,
    // in a box with the title.
    static void write(QWidget *window, const QString &title, const QString &path, const QByteArray &data);

private:
    void downloadRequested(QWebEngineDownloadRequest *download);
    void askAndWrite(const QByteArray &image, const QString &id);

    QWidget *const window;
    QUrl wanted;
    QString wantedId;
};
