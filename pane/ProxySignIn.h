#pragma once

#include "ui_ProxySignIn.h"

#include <QDialog>

#include <optional>

class QAuthenticator;

// Asks the user for the user name and password of a proxy that wants them. What the user
// types goes to the engine for one try and nowhere else: the engine keeps it, in memory,
// for the rest of the session.
class ProxySignIn : public QDialog, private Ui::ProxySignIn
{
    Q_OBJECT

public:
    // Fills the authenticator and returns true when the user signs in; false on cancel.
    // refusedUser is the user name of a sign-in that the proxy has just refused, if any.
    static bool ask(QWidget *parent, const QString &proxyHost, QAuthenticator *authenticator,
                    const std::optional<QString> &refusedUser);

private:
    ProxySignIn(QWidget *parent, const QString &proxyHost, const std::optional<QString> &refusedUser);
};
