// The pane's context menu: what it offers, and saving, copying and printing the code through
// it, with the real engine, down to the files, the printed page and the clipboard.
#include "DialogAnswerer.h"
#include "FormUnderTest.h"
#include "QrDecode.h"
#include "QrServer.h"
#include "ScratchFolder.h"
#include "TestEnvironment.h"

#include "QrPanePage.h"
#include "Unit1.h"
#include "identity.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QClipboard>
#include <QBuffer>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

class TstPaneMenu : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyPaneOffersNoMenu();
    void paneMenuOffersOnlyWhatFitsThePane();
    void saveImageWritesTheChosenFileOnly_data();
    void saveImageWritesTheChosenFileOnly();
    void cancelledSaveWritesNothing();
    void failedSaveSaysWhyAndLeavesNoFile_data();
    void failedSaveSaysWhyAndLeavesNoFile();
    void fullDiskKeepsTheEarlierFile();
    void unusableTemporaryFolderIsSaid_data();
    void unusableTemporaryFolderIsSaid();
    void savedNameStaysInTheChosenFolder_data();
    void savedNameStaysInTheChosenFolder();
    void hugePictureIsRefused_data();
    void hugePictureIsRefused();
    void fetchFolderGoesOnceEmptied();
    void copyImageAndItsAddress();
    void copyWhatTheCodeCarries_data();
    void copyWhatTheCodeCarries();
    void saveAsSvgReadsTheSame_data();
    void saveAsSvgReadsTheSame();
    void printedPageReadsTheSame_data();
    void printedPageReadsTheSame();
    void previewShowsThePage();
    void propertiesSayWhatThePictureIs_data();
    void propertiesSayWhatThePictureIs();
    void unreadableCodeIsRefused_data();
    void unreadableCodeIsRefused();

private:
    static const QrPicture *shownPicture();

    QrServer server;
};

void TstPaneMenu::init()
{
    server.forget();
    openForm1();
}

void TstPaneMenu::cleanup()
{
    endDialogs(this);
    closeForm1();
}

// What the program took in of the code that the pane shows, once it has; null if it never did.
const QrPicture *TstPaneMenu::shownPicture()
{
    const auto page = [] { return qobject_cast<const QrPanePage *>(Form1->WebBrowser1->page()); };
    if (!waitUntil([&] { return page() && page()->picture().taken; }))
        return nullptr;
    return &page()->picture();
}

// What a command prints, once it has ended well; a null array otherwise.
static QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(loadTimeout) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return {};
    }
    return process.readAllStandardOutput();
}

// Nothing loaded yet: no menu at all. (A window of its own: the engine may answer the click
// late, and its answer must not reach the next lookup's menu.)
void TstPaneMenu::emptyPaneOffersNoMenu()
{
    QWidget *surface = Form1->WebBrowser1->focusProxy();
    QTest::mouseClick(surface, Qt::RightButton, {}, surface->rect().center());
    QTest::qWait(300);
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!(qobject_cast<QMenu *>(widget) && widget->isVisible()));
}

void TstPaneMenu::paneMenuOffersOnlyWhatFitsThePane()
{
    showQr(QStringLiteral("quorblentix"));
    QVERIFY(shownPicture());
    QMenu *menu = openPaneMenu();
    QVERIFY(menu);
    QStringList texts, letters;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        texts << action->text();
        QVERIFY2(action->isEnabled(), qPrintable(action->text()));
        const QRegularExpressionMatch letter = QRegularExpression(QStringLiteral("\\(&(.)\\)")).match(action->text());
        QVERIFY2(letter.hasMatch(), qPrintable(action->text()));
        letters << letter.captured(1).toUpper();
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("保存图片(&S)…"), QStringLiteral("复制图片(&C)"),
                                 QStringLiteral("复制图片地址(&A)"), QStringLiteral("复制二维码内容(&L)"),
                                 QStringLiteral("另存为矢量图(SVG)(&V)…"), QStringLiteral("打印图片(&I)…"),
                                 QStringLiteral("打印预览(&W)…"), QStringLiteral("重新加载(&R)"),
                                 QStringLiteral("属性(&O)")}));
    // Each letter leads to one item.
    QCOMPARE(QSet<QString>(letters.cbegin(), letters.cend()).size(), letters.size());
    menu->close();
}

void TstPaneMenu::saveImageWritesTheChosenFileOnly_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QString>("typed"); // the name typed into the dialog
    QTest::addColumn<QString>("saved"); // the name of the file written
    QTest::addColumn<QString>("suffix"); // the picture's own
    const QString png = QStringLiteral("saved.png");
    QTest::newRow("new file") << QStringLiteral("quorblentix") << QByteArray() << png << png << "png";
    QTest::newRow("over an earlier file") << QStringLiteral("quorblentix") << QByteArray("earlier contents") << png << png
                                          << "png";
    // The suffix comes from the picture's bytes, not from what the server calls it.
    QTest::newRow("PNG served as JPEG") << QStringLiteral("mislabelled") << QByteArray() << png << png << "png";
    QTest::newRow("WebP") << QStringLiteral("webp") << QByteArray() << QStringLiteral("saved.webp")
                          << QStringLiteral("saved.webp") << "webp";
    QTest::newRow("name without a suffix") << QStringLiteral("quorblentix") << QByteArray()
                                           << QStringLiteral("saved_code") << QStringLiteral("saved_code.png") << "png";
}

void TstPaneMenu::saveImageWritesTheChosenFileOnly()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, earlier);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QFETCH(QString, suffix);
    QDir(testHome()).mkpath(QStringLiteral("Pictures"));
    const QStringList homeBefore = filesUnder(testHome());
    QTemporaryDir folder;
    const QString target = folder.filePath(saved);
    if (!earlier.isNull()) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
    }

    showQr(id);
    // The picture is in memory by the time the user is asked: no copy of it waits meanwhile.
    const QStringList temporaryBefore = filesUnder(QDir::tempPath());
    QStringList temporaryAsked;
    QString proposed;
    bool confirmed = false;
    answerNext<QFileDialog>(this, [&](QFileDialog *dialog) {
        temporaryAsked = filesUnder(QDir::tempPath());
        proposed = dialog->selectedFiles().value(0);
        if (!earlier.isNull()) {
            answerNext<QMessageBox>(this, [&](QMessageBox *box) { // replace the earlier file?
                confirmed = true;
                box->button(QMessageBox::Yes)->click();
            });
        }
        typeIntoFileDialog(dialog, folder.filePath(typed));
    });
    choose(QStringLiteral("保存图片(&S)…"));
    const QString dialogs = waitForDialogs(this);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QCOMPARE(temporaryAsked.join(QLatin1String(", ")), temporaryBefore.join(QLatin1String(", ")));
    // The file is written before the dialog's call returns. (Qt here reads no WebP: its bytes
    // are the server's.)
    if (suffix == QLatin1String("webp")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QrServer::webpImage(QrServer::qrImage("username=" + id.toUtf8())));
    } else {
        QCOMPARE(decodeQr(QImage(target)), QStringLiteral("username=") + id);
    }
    QCOMPARE(proposed, QDir(testHome()).filePath(QStringLiteral("Pictures/") + id + QLatin1Char('.') + suffix));
    QTRY_COMPARE(filesUnder(folder.path()), QStringList{saved});
    QCOMPARE(filesUnder(testHome()), homeBefore);
    QCOMPARE(confirmed, !earlier.isNull());
}

void TstPaneMenu::cancelledSaveWritesNothing()
{
    const QStringList homeBefore = filesUnder(testHome());
    showQr(QStringLiteral("quorblentix"));
    bool asked = false;
    QString cut;
    QStringList kinds;
    QString dated;
    answerNext<QFileDialog>(this, [&](QFileDialog *dialog) {
        asked = true;
        // In one language: the kinds of files and folders it lists are Chinese too.
        QVERIFY(dialog->iconProvider());
        for (const QFileInfo &listed : {QFileInfo(testHome()), QFileInfo(QDir(testHome()).filePath("saved.png"))})
            kinds << dialog->iconProvider()->type(listed);
        // And so are the dates its list shows (the folder's own, where its parent lists it).
        const auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("treeView"));
        QVERIFY(view);
        const auto *proxy = qobject_cast<const QAbstractProxyModel *>(view->model());
        const auto *files = qobject_cast<const QFileSystemModel *>(proxy ? proxy->sourceModel() : view->model());
        QVERIFY(files);
        const QModelIndex date = proxy ? proxy->mapFromSource(files->index(testHome(), 3)) : files->index(testHome(), 3);
        QTRY_VERIFY(!(dated = date.data().toString()).isEmpty());
        // Whole: no size grip lies over its buttons (取消 sits in the corner).
        for (const QSizeGrip *grip : dialog->findChildren<QSizeGrip *>()) {
            for (const QPushButton *button : dialog->findChildren<QPushButton *>()) {
                const QRect gripRect(grip->mapTo(dialog, QPoint()), grip->size());
                const QRect buttonRect(button->mapTo(dialog, QPoint()), button->size());
                if (grip->isVisible() && button->isVisible() && gripRect.intersects(buttonRect))
                    cut += button->text();
            }
        }
        dialog->reject();
    });
    choose(QStringLiteral("保存图片(&S)…"));
    QString dialogs = waitForDialogs(this);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QVERIFY(asked);
    QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("the size grip lies over ") + cut));
    QCOMPARE(kinds, (QStringList{QStringLiteral("文件夹"), QStringLiteral("png 文件")}));
    QVERIFY2(!dated.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(dated));
    QTest::qWait(500);
    dialogs = waitForDialogs(this); // nothing more showed meanwhile
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QCOMPARE(filesUnder(testHome()), homeBefore);
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!(qobject_cast<QMessageBox *>(widget) && widget->isVisible()));
}

// The ways a ScratchFolder refuses files.
static void addFolderFaults()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("read-only") << false;
    QTest::newRow("full") << true;
}

void TstPaneMenu::failedSaveSaysWhyAndLeavesNoFile_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("item");
    const QString image = QStringLiteral("保存图片(&S)…"), svg = QStringLiteral("另存为矢量图(SVG)(&V)…");
    QTest::newRow("read-only") << false << image;
    QTest::newRow("full") << true << image;
    QTest::newRow("SVG, read-only") << false << svg;
    QTest::newRow("SVG, full") << true << svg;
}

void TstPaneMenu::failedSaveSaysWhyAndLeavesNoFile()
{
    QFETCH(bool, full);
    QFETCH(QString, item);
    if (full && geteuid() != 0)
        QSKIP(smallNeedsRoot);
    ScratchFolder scratch;
    const QString folder = scratch.path();
    QVERIFY(full ? scratch.makeSmall(QStringLiteral("64k")) : scratch.makeReadOnly());
    const QString target = QDir(folder).filePath(QStringLiteral("qr.png"));

    showQr(QStringLiteral("big_account"));
    // The SVG is drawn from the code the program read, once it has. A code drawn so takes a few
    // kilobytes, less than the big picture: the folder is full before it comes.
    const bool svg = item.contains(QLatin1String("SVG")), filled = full && svg;
    if (svg)
        QVERIFY(shownPicture());
    if (filled)
        QVERIFY(fill(folder));
    QString report;
    answerNext<QFileDialog>(this, [&, target](QFileDialog *dialog) {
        typeIntoFileDialog(dialog, target);
        answerNext<QMessageBox>(this, [&](QMessageBox *box) {
            report = box->text();
            box->accept();
        });
    });
    choose(item);
    const QString dialogs = waitForDialogs(this);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QVERIFY2(!report.isEmpty(), "the failure was never reported");
    QVERIFY2(report.contains(target), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("原因：")) && !report.endsWith(QStringLiteral("原因：")), qPrintable(report));
    QTRY_COMPARE(filesUnder(folder).join(QLatin1Char(',')), filled ? QStringLiteral("filler") : QString());
}

void TstPaneMenu::fullDiskKeepsTheEarlierFile()
{
    if (geteuid() != 0)
        QSKIP(smallNeedsRoot);
    ScratchFolder scratch;
    const QString folder = scratch.path();
    QVERIFY(scratch.makeSmall(QStringLiteral("64k")));
    const QString target = QDir(folder).filePath(QStringLiteral("qr.png"));
    const QByteArray earlier("the earlier code");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
    }
    QVERIFY(fill(folder));

    // A real code's picture, of about a kilobyte: small enough to sit in the write buffer.
    showQr(QStringLiteral("quorblentix"));
    QString report;
    answerNext<QFileDialog>(this, [&, target](QFileDialog *dialog) {
        answerNext<QMessageBox>(this, [](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); }); // replace?
        answerNext<QMessageBox>(this, [&](QMessageBox *box) {
            report = box->text();
            box->accept();
        });
        typeIntoFileDialog(dialog, target);
    });
    choose(QStringLiteral("保存图片(&S)…"));
    const QString dialogs = waitForDialogs(this);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QVERIFY2(report.contains(target) && report.contains(QStringLiteral("原因：")), qPrintable(report));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), earlier);
    QCOMPARE(filesUnder(folder), (QStringList{QStringLiteral("filler"), QStringLiteral("qr.png")}));
}

void TstPaneMenu::unusableTemporaryFolderIsSaid_data()
{
    addFolderFaults();
}

// The picture is fetched into the temporary folder before the user is asked where to save it.
void TstPaneMenu::unusableTemporaryFolderIsSaid()
{
    QFETCH(bool, full);
    if (full && geteuid() != 0)
        QSKIP(smallNeedsRoot);
    ScratchFolder scratch;
    const QString folder = scratch.path();
    const auto restore = qScopeGuard([earlier = qgetenv("TMPDIR")] { qputenv("TMPDIR", earlier); });
    QVERIFY(full ? scratch.makeSmall(QStringLiteral("4k")) && fill(folder) : scratch.makeReadOnly());
    const QStringList before = filesUnder(folder);

    showQr(QStringLiteral("quorblentix"));
    qputenv("TMPDIR", QFile::encodeName(folder));
    QString report;
    answerNext<QMessageBox>(this, [&](QMessageBox *box) {
        report = box->text();
        box->accept();
    });
    choose(QStringLiteral("保存图片(&S)…"));
    const QString dialogs = waitForDialogs(this);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QVERIFY2(report.contains(QStringLiteral("临时文件夹 ") + folder) && report.contains(QStringLiteral("原因：")),
             qPrintable(report));
    QTRY_COMPARE_WITH_TIMEOUT(filesUnder(folder), before, loadTimeout);
}

void TstPaneMenu::savedNameStaysInTheChosenFolder_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name"); // the name that the save dialog suggests
    QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("a_b.png");
    QTest::newRow("parent folder") << QStringLiteral("../x") << QStringLiteral("_x.png");
    QTest::newRow("parent folder, backslash") << QStringLiteral("..\\y") << QStringLiteral("_y.png");
    QTest::newRow("leading slash") << QStringLiteral("/etc") << QStringLiteral("_etc.png");
    QTest::newRow("hidden file") << QStringLiteral(".x") << QStringLiteral("x.png");
    QTest::newRow("dots only") << QStringLiteral("..") << QStringLiteral("qrcode.png");
    // Left in, the override would show the name as "abgnp.dc".
    QTest::newRow("right-to-left override") << QStringLiteral("ab\u202Ecd") << QStringLiteral("abcd.png");
    QTest::newRow("zero-width space") << QStringLiteral("a\u200Bb") << QStringLiteral("ab.png");
}

void TstPaneMenu::savedNameStaysInTheChosenFolder()
{
    QFETCH(QString, id);
    QFETCH(QString, name);
    QDir(testHome()).mkpath(QStringLiteral("Pictures"));
    const QStringList homeBefore = filesUnder(testHome());
    // The chosen folder has a parent of its own, where nothing may land either.
    QTemporaryDir outside;
    const QString chosen = outside.filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(chosen));

    // Pasted, as some of these cannot be typed.
    QApplication::clipboard()->setText(id);
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    QTest::keyClick(Form1->Edit1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Form1->Edit1, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Form1->Edit1->text(), id);
    clickView();
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=") + id), QStringLiteral("username=") + id);
    QString proposed, shown;
    answerNext<QFileDialog>(this, [&](QFileDialog *dialog) {
        proposed = dialog->selectedFiles().value(0);
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(field);
        shown = field->text();
        // Another folder, with the name as suggested.
        dialog->setDirectory(chosen);
        field->setText(shown);
        QTest::keyClick(field, Qt::Key_Return);
    });
    choose(QStringLiteral("保存图片(&S)…"));
    const QString dialogs = waitForDialogs(this);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QCOMPARE(shown, name);
    QCOMPARE(proposed, QDir(testHome()).filePath(QStringLiteral("Pictures/") + name));
    QCOMPARE(filesUnder(outside.path()), (QStringList{QStringLiteral("chosen"), QStringLiteral("chosen/") + name}));
    QCOMPARE(decodeQr(QImage(QDir(chosen).filePath(name))), QStringLiteral("username=") + id);
    QCOMPARE(filesUnder(testHome()), homeBefore);
}

void TstPaneMenu::hugePictureIsRefused_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("why");
    QTest::newRow("copy: 5000 x 5000 pixels")
        << QStringLiteral("huge_account") << QStringLiteral("复制图片(&C)") << QStringLiteral("5000×5000 像素");
    QTest::newRow("copy: 3000 x 5000 pixels")
        << QStringLiteral("tall_account") << QStringLiteral("复制图片(&C)") << QStringLiteral("3000×5000 像素");
    QTest::newRow("save: over 4 MiB")
        << QStringLiteral("huge_account") << QStringLiteral("保存图片(&S)…") << QStringLiteral("大于 4 MiB");
    // Only the bytes that come tell: no length announced, and no end.
    QTest::newRow("save: over 4 MiB, endless")
        << QStringLiteral("huge_account_endless") << QStringLiteral("保存图片(&S)…") << QStringLiteral("大于 4 MiB");
}

// The program takes no picture into its own memory that is far bigger than a code's.
void TstPaneMenu::hugePictureIsRefused()
{
    QFETCH(QString, id);
    QFETCH(QString, item);
    QFETCH(QString, why);
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    const QStringList temporaryBefore = filesUnder(QDir::tempPath());
    typeIntoEdit1(id);
    clickView();
    // The engine may take more than a moment to decode a picture this big, and the pane holds
    // still meanwhile: waitForPane would take that for a settled pane.
    QVERIFY(waitUntil([] { return !paneQr().isNull(); }));
    QString report;
    answerNext<QMessageBox>(this, [&](QMessageBox *box) {
        report = box->text();
        box->accept();
    });
    choose(item);
    const QString dialogs = waitForDialogs(this);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QVERIFY2(report.contains(why), qPrintable(report));
    // The huge picture never reaches the clipboard. (On Wayland clearing it is not at once, so
    // it may still hold an earlier test's code.)
    QVERIFY2(clipboard->image().height() < 5000, "the huge picture was copied");
    QTRY_COMPARE(filesUnder(QDir::tempPath()), temporaryBefore);
}

// The engine may still hold a file in the folder that it fetched the picture into, after it
// has said the fetch is over: the folder goes once the engine lets go of it. A file that even
// root cannot delete stands for the engine's, until the test deletes it as the engine would.
void TstPaneMenu::fetchFolderGoesOnceEmptied()
{
    if (geteuid() != 0)
        QSKIP("only root can make a file that its owner cannot delete");
    // The file's immutable flag, as chattr sets it: until it is cleared, not even root deletes it.
    const auto immutable = [](const QString &path, bool on) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (set) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            set = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return set;
    };
    const QStringList temporaryBefore = filesUnder(QDir::tempPath());
    typeIntoEdit1(QStringLiteral("huge_account_endless"));
    clickView();
    QVERIFY(waitUntil([] { return !paneQr().isNull(); }));
    answerNext<QMessageBox>(this, [](QMessageBox *box) { box->accept(); }); // bigger than 4 MiB
    choose(QStringLiteral("保存图片(&S)…"));
    QString held;
    const auto release = qScopeGuard([&] {
        if (!held.isEmpty())
            immutable(held, false);
    });
    QVERIFY(waitUntil([&] {
        for (const QString &entry : QDir::temp().entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (temporaryBefore.contains(entry))
                continue;
            QFile file(QDir::temp().filePath(entry + QStringLiteral("/held")));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.close();
            held = file.fileName();
            return immutable(held, true);
        }
        return false;
    }));
    const QString dialogs = waitForDialogs(this);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QVERIFY(QFile::exists(held));
    QVERIFY(immutable(held, false));
    QVERIFY(QFile::remove(held));
    QTRY_COMPARE(filesUnder(QDir::tempPath()), temporaryBefore);
}

void TstPaneMenu::copyImageAndItsAddress()
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    showQr(QStringLiteral("quorblentix"));

    choose(QStringLiteral("复制图片(&C)"));
    QTRY_VERIFY_WITH_TIMEOUT(!clipboard->image().isNull(), loadTimeout);
    QCOMPARE(decodeQr(clipboard->image()), QStringLiteral("username=quorblentix"));

    // The picture's own address: the lookup link.
    const QString before = clipboard->text();
    choose(QStringLiteral("复制图片地址(&A)"));
    QVERIFY2(waitUntil([&] { return clipboard->text() != before; }), "no address was copied");
    QCOMPARE(QUrl(clipboard->text()), QUrl(QStringView(core::LookupPrefix).toString() + QStringLiteral("quorblentix")));
}

// The code's picture in the ways the host serves it: the real host's are JPEG, whose
// compression blurs the modules' edges.
static void addPictureKinds()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("PNG") << QStringLiteral("quorblentix");
    QTest::newRow("JPEG") << QStringLiteral("jpeg_account");
}

void TstPaneMenu::copyWhatTheCodeCarries_data()
{
    addPictureKinds();
}

void TstPaneMenu::copyWhatTheCodeCarries()
{
    QFETCH(QString, id);
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    showQr(id);
    const QString text = QStringLiteral("username=") + id;
    // A screen reader hears what the code carries without a phone.
    QVERIFY(waitUntil([] { return !Form1->WebBrowser1->accessibleDescription().isEmpty(); }));
    QVERIFY2(Form1->WebBrowser1->accessibleDescription().endsWith(text),
             qPrintable(Form1->WebBrowser1->accessibleDescription()));
    QVERIFY(shownPicture());
    choose(QStringLiteral("复制二维码内容(&L)"));
    QVERIFY2(waitUntil([&] { return !clipboard->text().isEmpty(); }), "nothing was copied");
    QCOMPARE(clipboard->text(), text);
    // The next lookup's code has not been read yet: the description no longer says the last.
    typeIntoEdit1(QStringLiteral("page:none"));
    clickView();
    QCOMPARE(Form1->WebBrowser1->accessibleDescription(), QString());
}

void TstPaneMenu::saveAsSvgReadsTheSame_data()
{
    addPictureKinds();
}

void TstPaneMenu::saveAsSvgReadsTheSame()
{
    QFETCH(QString, id);
    QDir(testHome()).mkpath(QStringLiteral("Pictures"));
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("code.svg"));
    showQr(id);
    QVERIFY(shownPicture());
    QString proposed;
    answerNext<QFileDialog>(this, [&](QFileDialog *dialog) {
        proposed = dialog->selectedFiles().value(0);
        typeIntoFileDialog(dialog, target);
    });
    choose(QStringLiteral("另存为矢量图(SVG)(&V)…"));
    const QString dialogs = waitForDialogs(this);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QCOMPARE(proposed, QDir(testHome()).filePath(QStringLiteral("Pictures/") + id + QStringLiteral(".svg")));
    QCOMPARE(filesUnder(folder.path()), QStringList{QStringLiteral("code.svg")});
    // Drawn by another program, at four times its size.
    const QByteArray png = run(QStringLiteral("rsvg-convert"), {QStringLiteral("-z"), QStringLiteral("4"), target});
    QVERIFY(!png.isEmpty());
    const QImage rendered = QImage::fromData(png, "PNG");
    QVERIFY(rendered.width() >= 4 * 8 * 21);
    QCOMPARE(decodeQr(rendered), QStringLiteral("username=") + id);
}

void TstPaneMenu::printedPageReadsTheSame_data()
{
    addPictureKinds();
}

// Printed to a PDF file, as the print dialog's "打印到文件" does, at a width chosen there.
void TstPaneMenu::printedPageReadsTheSame()
{
    QFETCH(QString, id);
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("page.pdf"));
    showQr(id);
    QVERIFY(shownPicture());
    answerNext<QPrintDialog>(this, [&](QPrintDialog *dialog) {
        auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
        auto *width = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("Spin_Width"));
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QVERIFY(printers && name && width && buttons);
        const int toFile = printers->findText(QStringLiteral("PDF"), Qt::MatchContains);
        QVERIFY2(toFile >= 0, "no print to file");
        printers->setCurrentIndex(toFile);
        name->setText(target);
        width->setValue(6);
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    choose(QStringLiteral("打印图片(&I)…"));
    const QString dialogs = waitForDialogs(this);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QVERIFY(QFile::exists(target));
    // The page at 150 dots per inch, a 6 cm code 354 pixels wide.
    const QByteArray png = run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"),
                                                            QStringLiteral("-png"), QStringLiteral("-singlefile"), target});
    QVERIFY(!png.isEmpty());
    const QImage page = QImage::fromData(png, "PNG");
    QCOMPARE(decodeQr(page), QStringLiteral("username=") + id);
    // Dark pixels span the code's width, centred across the page.
    int left = page.width(), right = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // The code without its quiet zone, which is white (four modules each side of 25 or so).
    const double codeWidth = 6 / 2.54 * 150;
    QVERIFY2(right - left + 1 > codeWidth * 0.6, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
    QVERIFY2(std::abs((left + right) / 2.0 - page.width() / 2.0) < 6, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
    QVERIFY2(right - left + 1 < codeWidth, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
    // Sharp: drawn without smoothing, the page holds no grey between the modules' black and
    // the paper's white, as a picture scaled smoothly would.
    const QImage plain = QImage::fromData(
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-aa"), QStringLiteral("no"),
                                         QStringLiteral("-aaVector"), QStringLiteral("no"), QStringLiteral("-gray"),
                                         QStringLiteral("-singlefile"), target}),
        "PGM");
    QVERIFY(!plain.isNull());
    int grey = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (const int g = qGray(plain.pixel(x, y)); g > 40 && g < 215)
                ++grey;
    QCOMPARE(grey, 0);
    const QByteArray text = run(QStringLiteral("pdftotext"), {target, QStringLiteral("-")});
    QCOMPARE(QString::fromUtf8(text).trimmed(), id);
}

void TstPaneMenu::previewShowsThePage()
{
    showQr(QStringLiteral("quorblentix"));
    QVERIFY(shownPicture());
    int pages = 0;
    answerNext<QPrintPreviewDialog>(this, [&](QPrintPreviewDialog *dialog) {
        auto *preview = dialog->findChild<QPrintPreviewWidget *>();
        QVERIFY(preview);
        QVERIFY(waitUntil([&] { return preview->pageCount() > 0; }));
        pages = preview->pageCount();
        dialog->reject();
    });
    choose(QStringLiteral("打印预览(&W)…"));
    const QString dialogs = waitForDialogs(this);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QCOMPARE(pages, 1);
}

void TstPaneMenu::propertiesSayWhatThePictureIs_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("type");
    QTest::newRow("PNG") << QStringLiteral("quorblentix") << QStringLiteral("PNG");
    QTest::newRow("JPEG") << QStringLiteral("jpeg_account") << QStringLiteral("JPEG");
}

void TstPaneMenu::propertiesSayWhatThePictureIs()
{
    QFETCH(QString, id);
    QFETCH(QString, type);
    showQr(id);
    QVERIFY(shownPicture());
    const QList<QrServer::Request> lookups = server.requests();
    QStringList values;
    QString text;
    answerNext<QDialog>(this, [&](QDialog *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("属性"));
        for (const char *name : {"Edit_Address", "Edit_Type", "Edit_Bytes", "Edit_Pixels"}) {
            auto *field = dialog->findChild<QLineEdit *>(QLatin1String(name));
            QVERIFY(field && field->isReadOnly());
            // Selectable, to be copied.
            field->selectAll();
            values << field->selectedText();
        }
        auto *content = dialog->findChild<QPlainTextEdit *>(QStringLiteral("Edit_Text"));
        QVERIFY(content && content->isVisible() && content->isReadOnly());
        text = content->toPlainText();
        dialog->reject();
    });
    choose(QStringLiteral("属性(&O)"));
    const QString dialogs = waitForDialogs(this);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QCOMPARE(values.size(), 4);
    QCOMPARE(QUrl(values[0]), QUrl(QStringView(core::LookupPrefix).toString() + id));
    QCOMPARE(values[1], type);
    const QImage served = QrServer::qrImage("username=" + id.toUtf8());
    QCOMPARE(values[3], QStringLiteral("%1×%2 像素").arg(served.width()).arg(served.height()));
    QByteArray bytes;
    QBuffer file(&bytes);
    file.open(QIODevice::WriteOnly);
    const bool jpeg = type == QLatin1String("JPEG");
    served.save(&file, jpeg ? "JPEG" : "PNG", jpeg ? QrServer::jpegQuality : -1);
    QCOMPARE(values[2], QStringLiteral("%1 字节").arg(bytes.size()));
    QCOMPARE(text, QStringLiteral("username=") + id);
    // Read from what the pane already has: the server is not asked again.
    QCOMPARE(server.requests().size(), lookups.size());
}

void TstPaneMenu::unreadableCodeIsRefused_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("why");
    QTest::newRow("no code in the picture") << QStringLiteral("page:blank") << QStringLiteral("没有可以读出的二维码");
    QTest::newRow("5000 x 5000 pixels") << QStringLiteral("huge_account") << QStringLiteral("5000×5000 像素");
}

// No item offers what the program could not read, and each says why; so do the properties.
void TstPaneMenu::unreadableCodeIsRefused()
{
    QFETCH(QString, id);
    QFETCH(QString, why);
    QImage blank(200, 200, QImage::Format_Grayscale8);
    blank.fill(230);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    blank.save(&buffer, "PNG");
    server.setPage(QStringLiteral("blank"), png, "image/png");
    typeIntoEdit1(id);
    clickView();
    QVERIFY(shownPicture());
    QMenu *menu = openPaneMenu();
    QVERIFY(menu);
    QStringList refused;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator() || action->isEnabled())
            continue;
        refused << action->text();
        QVERIFY2(action->toolTip().contains(why), qPrintable(action->toolTip()));
        QCOMPARE(action->statusTip(), action->toolTip());
    }
    QCOMPARE(refused, (QStringList{QStringLiteral("复制二维码内容(&L)"), QStringLiteral("另存为矢量图(SVG)(&V)…"),
                                   QStringLiteral("打印图片(&I)…"), QStringLiteral("打印预览(&W)…")}));
    menu->close();
    QString said;
    bool contentShown = true;
    answerNext<QDialog>(this, [&](QDialog *dialog) {
        said = dialog->findChild<QLabel *>(QStringLiteral("Label_Why"))->text();
        contentShown = dialog->findChild<QPlainTextEdit *>(QStringLiteral("Edit_Text"))->isVisible();
        dialog->reject();
    });
    choose(QStringLiteral("属性(&O)"));
    const QString dialogs = waitForDialogs(this);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QVERIFY2(said.contains(why), qPrintable(said));
    QVERIFY(!contentShown);
    QCOMPARE(Form1->WebBrowser1->accessibleDescription(), QString());
}

QUELMARIN_TEST_MAIN(TstPaneMenu)
#include "tst_pane_menu.moc"
