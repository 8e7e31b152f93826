// The pane's context menu: what it offers, and saving and copying the code through it, with
// the real engine, down to the files and the clipboard.
#include "DialogAnswerer.h"
#include "FormUnderTest.h"
#include "QrDecode.h"
#include "QrServer.h"
#include "ScratchFolder.h"
#include "TestEnvironment.h"

#include "Unit1.h"
#include "identity.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QClipboard>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TstPaneMenu : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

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
    void copyImageAndItsAddress();

private:
    void clickView();
    void typeIntoEdit1(const QString &text);
    void showQr(const QString &id);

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

void TstPaneMenu::clickView()
{
    QTest::mouseClick(Form1->Button_Stop, Qt::LeftButton);
}

void TstPaneMenu::typeIntoEdit1(const QString &text)
{
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    QTest::keyClick(Form1->Edit1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Form1->Edit1, Qt::Key_Delete);
    QTest::keyClicks(Form1->Edit1, text);
    QCOMPARE(Form1->Edit1->text(), text);
}

void TstPaneMenu::showQr(const QString &id)
{
    typeIntoEdit1(id);
    clickView();
    QCOMPARE(paneQrOnceShown(QStringLiteral("username=") + id), QStringLiteral("username=") + id);
}

void TstPaneMenu::paneMenuOffersOnlyWhatFitsThePane()
{
    // Nothing loaded yet: no menu at all.
    QWidget *surface = Form1->WebBrowser1->focusProxy();
    QTest::mouseClick(surface, Qt::RightButton, {}, surface->rect().center());
    QTest::qWait(300);
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!(qobject_cast<QMenu *>(widget) && widget->isVisible()));

    showQr(QStringLiteral("quorblentix"));
    QMenu *menu = openPaneMenu();
    QVERIFY(menu);
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("保存图片(&S)…"), QStringLiteral("复制图片(&C)"),
                                 QStringLiteral("复制图片地址(&A)"), QStringLiteral("重新加载(&R)")}));
    menu->close();
}

void TstPaneMenu::saveImageWritesTheChosenFileOnly_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QString>("typed"); // the name typed into the dialog
    QTest::addColumn<QString>("saved"); // the name of the file written
    const QString png = QStringLiteral("saved.png");
    QTest::newRow("new file") << QStringLiteral("quorblentix") << QByteArray() << png << png;
    QTest::newRow("over an earlier file") << QStringLiteral("quorblentix") << QByteArray("earlier contents") << png << png;
    // The suffix comes from the picture's bytes, not from what the server calls it.
    QTest::newRow("PNG served as JPEG") << QStringLiteral("mislabelled") << QByteArray() << png << png;
    QTest::newRow("name without a suffix") << QStringLiteral("quorblentix") << QByteArray()
                                           << QStringLiteral("saved_code") << QStringLiteral("saved_code.png");
}

void TstPaneMenu::saveImageWritesTheChosenFileOnly()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, earlier);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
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
    // The file is written before the dialog's call returns.
    QCOMPARE(decodeQr(QImage(target)), QStringLiteral("username=") + id);
    QCOMPARE(proposed, QDir(testHome()).filePath(QStringLiteral("Pictures/") + id + QStringLiteral(".png")));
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
    addFolderFaults();
}

void TstPaneMenu::failedSaveSaysWhyAndLeavesNoFile()
{
    QFETCH(bool, full);
    if (full && geteuid() != 0)
        QSKIP(smallNeedsRoot);
    ScratchFolder scratch;
    const QString folder = scratch.path();
    QVERIFY(full ? scratch.makeSmall(QStringLiteral("64k")) : scratch.makeReadOnly());
    const QString target = QDir(folder).filePath(QStringLiteral("qr.png"));

    showQr(QStringLiteral("big_account"));
    QString report;
    answerNext<QFileDialog>(this, [&, target](QFileDialog *dialog) {
        typeIntoFileDialog(dialog, target);
        answerNext<QMessageBox>(this, [&](QMessageBox *box) {
            report = box->text();
            box->accept();
        });
    });
    choose(QStringLiteral("保存图片(&S)…"));
    const QString dialogs = waitForDialogs(this);
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs));
    QVERIFY2(!report.isEmpty(), "the failure was never reported");
    QVERIFY2(report.contains(target), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("原因：")) && !report.endsWith(QStringLiteral("原因：")), qPrintable(report));
    QTRY_COMPARE(filesUnder(folder).join(QLatin1Char(',')), QString());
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
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("why");
    QTest::newRow("copy: 5000 x 5000 pixels") << QStringLiteral("复制图片(&C)") << QStringLiteral("5000×5000 像素");
    QTest::newRow("save: over 4 MiB") << QStringLiteral("保存图片(&S)…") << QStringLiteral("大于 4 MiB");
}

// The program takes no picture into its own memory that is far bigger than a code's.
void TstPaneMenu::hugePictureIsRefused()
{
    QFETCH(QString, item);
    QFETCH(QString, why);
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    const QStringList temporaryBefore = filesUnder(QDir::tempPath());
    typeIntoEdit1(QStringLiteral("huge_account"));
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
    QVERIFY2(clipboard->image().width() < 5000, "the huge picture was copied");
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

QUELMARIN_TEST_MAIN(TstPaneMenu)
#include "tst_pane_menu.moc"
