#pragma once

#include <QString>

class QUrl;

// What the pane says about a lookup that does not show its code, one message per cause: a
// heading line, then what happened and what the user can do. The program's own words only;
// what comes from the network goes in as a detail, made inert first.
namespace LookupMessages {

enum class Cause {
    HostNotFound,         // %1: the host
    NoNetwork,
    Refused,              // %1: the host
    Broken,               // reset or closed before the answer was whole; %1: the host
    TimedOut,             // %1: the host
    Untrusted,            // the certificate; %1: the host
    ProxyPassword,        // the proxy refused the user name and password given
    ProxyCancelled,       // %1: the proxy's host
    ProxyUnreachable,     // %1: the host the tunnel was for
    TooLarge,             // the answer's head is larger than the engine takes, or the page
                          // more than the pane's memory budget
    TooBusy,              // the page keeps the processor busy once shown
    Empty,                // closed without a byte of answer; %1: the host
    TooManyRedirects,
    Unreadable,           // an answer that breaks HTTP or TLS; %1: the host
    HttpError,            // %1: the HTTP status
    NoAnswer,             // %1: the seconds waited
    Unending,             // an answer begun but never ended; %1: the seconds waited
    NoPicture,            // a whole answer with no picture in it
    EmptyAnswer,          // a whole answer with nothing in it
    RedirectRefused,      // %1: where, as scheme and host
    Failed,               // any other failure; %1: the host
    Waiting,              // not a failure: the word while a lookup is on its way; %1: the id, %2: the host
    RendererEnded,        // the shown page's renderer ended
    CannotShow,           // renderers that keep ending as they start: the pane starts no more
    EngineLostAgain,      // started again for a lookup, the engine was lost again
};

// The message, its first line the heading, "%1" and "%2" replaced by the details.
QString text(Cause cause, const QString &first = {}, const QString &second = {});

// The message as one line, as a screen reader is told it.
QString spoken(const QString &text);

// The cause of a failed load from the engine's network error (Chromium's net error numbers).
Cause causeOf(int netError);

// Text from the network or the user, inert in a message: no bidi controls or other format
// characters, no line breaks, and no more than about 100 characters.
QString inert(const QString &text);

// Where a link leads, for a message: its scheme and host (in ASCII), and a port that is not
// the scheme's own; made inert.
QString place(const QUrl &url);

} // namespace LookupMessages
