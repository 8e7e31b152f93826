#pragma once

#include "identity.h"

#include <QList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>

// Sends lookups where a test wants them and lets nothing else off this machine.
class LookupInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    explicit LookupInterceptor(std::function<QUrl(const QUrl &)> redirect) : redirect(std::move(redirect)) {}

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (url.host() == QString::fromStdU16String(std::u16string(core::LookupHost))) {
            requested << url;
            info.redirect(redirect(url));
        } else if (url.host() == QLatin1String("127.0.0.1") || url.host().endsWith(QLatin1String(".invalid"))) {
            passed << url; // loopback, or a name that the tests' resolver rules make unknown
        } else {
            info.block(true);
        }
    }

    std::function<QUrl(const QUrl &)> redirect;
    QList<QUrl> requested; // lookups, as the engine was asked for them
    QList<QUrl> passed;    // everything else the engine fetched
};
