// Qt's own dialogs and buttons speak the window's language, Chinese, whatever the locale.
#include "FormUnderTest.h"
#include "QrServer.h"
#include "TestEnvironment.h"

#include "StyleManager.h"
#include "Unit1.h"
#include "identity.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Texts with a Latin letter in them once mnemonics such as "(&S)" are taken out.
QStringList latinIn(const QStringList &texts)
{
    // The dot takes exactly one character, so "保存(&S)" is judged as "保存"; otherwise its shortcut
    // letter would count as Latin.
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)")), latin(QStringLiteral("[A-Za-z]"));
    QStringList found;
    for (const QString &text : texts) {
        // remove() edits in place, so it works on a copy and the list reports the text as the
        // dialog shows it.
        if (QString(text).remove(mnemonic).contains(latin))
            found << text;
    }
    return found;
}

// What the dialog shows in words: labels, buttons, tool tips and column titles.
QStringList wordsOf(QWidget *dialog)
{
    // Call this while the dialog is open: isVisible() is false for children of a hidden window,
    // and their words would be left out.
    QStringList words;
    for (const QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->isVisible())
            words << label->text();
    }
    for (const QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (button->isVisible())
            words << button->text() << button->toolTip();
    }
    for (const QHeaderView *header : dialog->findChildren<QHeaderView *>()) {
        for (int section = 0; section < header->count(); ++section) {
            if (!header->isSectionHidden(section))
                words << header->model()->headerData(section, header->orientation()).toString();
        }
    }
    // Icon-only buttons and missing tool tips give empty strings, which say nothing about the
    // language.
    words.removeAll(QString());
    return words;
}

} // namespace

class TstLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void missingStyleBoxKeepsItsTextAndClosesInChinese();
    void saveDialogIsChinese();

private:
    QrServer server;
};

void TstLanguage::initTestCase()
{
    // Confirms that the environment set in main() took effect; under a Chinese locale the other
    // tests could pass without the program choosing the language.
    QCOMPARE(QLocale::system().name(), QStringLiteral("C"));
}

void TstLanguage::missingStyleBoxKeepsItsTextAndClosesInChinese()
{
    QString text;
    QStringList buttons;
    // Queued before the call below, because the modal box blocks there: the timer fires inside the
    // box's own event loop, reads it and closes it, and only then does TrySetStyle return.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        text = box->text();
        for (const QAbstractButton *button : box->buttons())
            buttons << button->text();
        box->button(QMessageBox::Close)->click();
    });
    QVERIFY(!TStyleManager::TrySetStyle(QStringLiteral("No Such Style"), true));
    // The message stays in English, word for word; only the button that Qt supplies is translated.
    QCOMPARE(text, QStringLiteral("Style 'No Such Style' not found"));
    QCOMPARE(buttons, QStringList{QStringLiteral("关闭")});
}

void TstLanguage::saveDialogIsChinese()
{
    openForm1();
    // A failed check returns from the function early, and the form must be closed then too.
    const auto closeForm = qScopeGuard([] {
        closeForm1();
    });

    // The dialog runs its own event loop; it is read and dismissed from inside that loop.
    QStringList parts, words;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped at the first sight of the dialog, so that parts is filled once.
        poll.stop();
        // These are the object names inside Qt's own file dialog. A child that is not found adds
        // an empty string, so the comparison below fails instead of the test crashing.
        for (const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
            const auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
            parts << (label ? label->text() : QString());
        }
        const auto *box = dialog->findChild<QDialogButtonBox *>();
        for (const auto which : {QDialogButtonBox::Save, QDialogButtonBox::Cancel}) {
            const QPushButton *button = box ? box->button(which) : nullptr;
            parts << (button ? button->text() : QString());
        }
        // Filled last and before reject(), which hides the dialog; a non-empty list therefore also
        // tells the wait below that parts is complete.
        words = wordsOf(dialog);
        dialog->reject();
    });
    poll.start(20);
    // Saving the pane's picture from its menu: the engine fetches it, the program asks where to.
    QTest::mouseClick(Form1->Button_Stop, Qt::LeftButton);
    // The picture has to be in the pane before its menu can offer to save it.
    QTRY_COMPARE_WITH_TIMEOUT(paneQr(), QStringLiteral("username=quorblentix"), loadTimeout);
    choose(QStringLiteral("保存图片(&S)…"));
    QTRY_VERIFY_WITH_TIMEOUT(!words.isEmpty(), loadTimeout);

    QCOMPARE(parts, (QStringList{QStringLiteral("查找范围："), QStringLiteral("文件名称(&N)："),
                                 QStringLiteral("文件类型："), QStringLiteral("保存(&S)"), QStringLiteral("取消")}));
    // Joined into one string so that a failure prints each offending text; no finds give an empty
    // string.
    QCOMPARE(latinIn(words).join(QLatin1String(" | ")), QString());
}

int main(int argc, char *argv[])
{
    // The plainest locale: nothing but the program itself can choose Chinese.
    qputenv("LC_ALL", "C");
    qputenv("LANG", "C");
    // These variables have to be settled before the application starts, since Qt takes the system
    // locale and its preferred languages from them.
    qunsetenv("LANGUAGE");
    const auto app = startApplication(argc, argv);
    TstLanguage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_language.moc"
