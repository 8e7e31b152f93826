#include "ProxySignIn.h"

#include <QAuthenticator>

ProxySignIn::ProxySignIn(QWidget *parent, const QString &proxyHost, const std::optional<QString> &refusedUser)
    : QDialog(parent)
{
    setupUi(this);
    // Asked again, the user learns why, in the line that a screen reader reads out as the
    // dialog opens, and types the password again under the same name.
    const QString text = refusedUser ? QStringLiteral("密码不对：代理服务器 %1 没有接受这个用户名和密码，请重新输入。")
                                     : Label_Proxy->text();
    Label_Proxy->setText(text.arg(proxyHost));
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
