#include "ProxySignIn.h"

#include <QAuthenticator>

ProxySignIn::ProxySignIn(QWidget *parent, const QString &proxyHost) : QDialog(parent)
{
    setupUi(this);
    Label_Proxy->setText(Label_Proxy->text().arg(proxyHost));
}

bool ProxySignIn::ask(QWidget *parent, const QString &proxyHost, QAuthenticator *authenticator)
{
    ProxySignIn dialog(parent, proxyHost);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    authenticator->setUser(dialog.Edit_User->text());
    authenticator->setPassword(dialog.Edit_Password->text());
    return true;
}
