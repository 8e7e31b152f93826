#include "StyleManager.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStyleFactory>

static QString resourcePath(const QString &name)
{
    QString id = name.toUpper();
    id.remove(QLatin1Char(' '));
    return QStringLiteral(":/VCLSTYLE/") + id;
}

bool TStyleManager::TrySetStyle(const QString &name, bool showErrorDialog)
{
    QFile file(resourcePath(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (showErrorDialog) {
            QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                            QStringLiteral("Style '%1' not found").arg(name), QMessageBox::Close);
            box.exec();
        }
        return false;
    }
    // Fusion underneath, so the sheet looks the same on every desktop; and fonts still
    // pass from a window to its controls, as the forms expect.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}
