#pragma once

#include "ui_ProxySignIn.h"

#include <QDialog>

class QAuthenticator;

// Asks the user for the user name and password of a proxy that wants them. What the user
// types goes to the engine for one try and nowhere else: the engine keeps it, in memory,
// for the rest of the session.
class ProxySignIn : public QDialog, private Ui::ProxySignIn
{
    Q_OBJECT

public:
    // Fills the authenticator and returns true when the user signs in; false on cancel.
    static bool ask(QWidget *parent, const QString &proxyHost, QAuthenticator *authenticator);

private:
    ProxySignIn(QWidget *parent, const QString &proxyHost);
};
