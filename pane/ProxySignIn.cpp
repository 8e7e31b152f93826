#include "ProxySignIn.h"

#include <QAuthenticator>

ProxySignIn::ProxySignIn(QWidget *parent, const QString &proxyHost, const std::optional<QString> &refusedUser)
    : QDialog(parent)
{
    setupUi(this);
    Label_Proxy->setText(Label_Proxy->text().arg(proxyHost));
    // Asked again, the user learns why, and types the password again under the same name.
    Label_Refused->setVisible(refusedUser.has_value());
    if (refusedUser) {
        Edit_User->setText(*refusedUser);
        Edit_Password->setFocus();
    }
}

bool ProxySignIn::ask(QWidget *parent, const QString &proxyHost, QAuthenticator *authenticator,
                      const std::optional<QString> &refusedUser)
{
    ProxySignIn dialog(parent, proxyHost, refusedUser);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    authenticator->setUser(dialog.Edit_User->text());
    authenticator->setPassword(dialog.Edit_Password->text());
    return true;
}
