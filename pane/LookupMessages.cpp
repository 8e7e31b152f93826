/*
 * Turns the outcome of a lookup into Chinese text for the user. causeOf() folds a Chromium network
 * error into a Cause, and text() finds that cause's message in a constant table and fills in the
 * details. It inserts those details unchanged, so text from outside is prepared beforehand with
 * inert() or place(). No function here keeps state between calls.
 */
#include "LookupMessages.h"

#include <QUrl>

namespace LookupMessages {

namespace {

// The part of text before the line break is a headline, the rest the explanation. What %1 stands
// for depends on the cause: a server in Refused, a status in HttpError, a number of seconds in
// NoAnswer.
struct Message {
    Cause cause;
    const char16_t *text;
};

// Each says what happened, then what the user can do; only an answer that came whole and
// holds no picture points at the id.
const Message messages[] = {
    {Cause::HostNotFound, u"找不到服务器\n找不到 %1 的地址。请检查网络连接和代理设置，然后再按“查看”。"},
    {Cause::NoNetwork, u"没有连接网络\n本机现在没有连接到网络。请连接网络，然后再按“查看”。"},
    {Cause::Refused, u"服务器拒绝了连接\n%1 拒绝了连接，可能暂时没有服务。请稍后再按“查看”。"},
    {Cause::Broken, u"连接中断了\n和 %1 的连接在回答送完以前就断了。请检查网络连接，然后再按“查看”。"},
    {Cause::TimedOut, u"连接超时\n连接 %1 等了太久也没有接通。网络可能很慢或不通；请检查网络连接，然后再按“查看”。"},
    {Cause::Untrusted, u"本机不信任服务器的证书\n%1 出示的证书不受本机信任。在公司或学校的网络里，这通常是网络在检查加密（TLS）连接；"
                       u"请向网络管理员询问，或换一个网络，然后再按“查看”。"},
    {Cause::ProxyPassword, u"代理服务器不接受登录\n代理服务器不接受输入的用户名和密码。请向网络管理员确认用户名和密码，然后再按“查看”，重新输入。"},
    {Cause::ProxyCancelled, u"没有登录代理服务器\n代理服务器 %1 要求输入用户名和密码，登录已取消。"
                            u"要重试，请再按“查看”，然后输入代理服务器的用户名和密码。"},
    {Cause::ProxyUnreachable, u"代理服务器没有接通\n经代理服务器连接 %1 没有成功。请检查代理设置，或向网络管理员询问，然后再按“查看”。"},
    {Cause::TooLarge, u"服务器的回答太大\n服务器发来的回答远远大于一个二维码，再接收下去会占用太多内存，所以已停止显示。请稍后再按“查看”。"},
    {Cause::TooBusy, u"页面一直占用处理器\n服务器发来的页面显示出来以后仍在不停地占用处理器，二维码用不着这样，所以已停止显示。请稍后再按“查看”。"},
    {Cause::Empty, u"服务器没有回答\n%1 接通了，却什么也没有送来就断开了。请稍后再按“查看”。"},
    {Cause::TooManyRedirects, u"二维码页面一再转向\n服务器把本窗口转来转去，一直没有转到二维码。请稍后再按“查看”。"},
    {Cause::Unreadable, u"服务器的回答无法读取\n%1 送来的回答不合规则。请稍后再按“查看”。"},
    {Cause::HttpError, u"该网页无法正常运作\n服务器回答了错误 %1，没有给出二维码。请稍后再按“查看”。"},
    {Cause::NoAnswer, u"二维码没有打开\n等了 %1 秒，服务器还没有回答。网络可能很慢或不通。请检查网络连接和代理设置，然后再按“查看”。"},
    {Cause::Unending, u"二维码没有打开\n服务器开始回答了，但等了 %1 秒，它的回答一直没有结束。网络可能很慢，或服务器出了问题；请稍后再按“查看”。"},
    {Cause::NoPicture, u"没有收到二维码\n服务器的回答里没有二维码图片。请检查公众号 ID 是否正确，然后再按“查看”。"},
    {Cause::EmptyAnswer, u"没有收到二维码\n服务器的回答是空的，里面没有二维码图片。请检查公众号 ID 是否正确，然后再按“查看”。"},
    {Cause::RedirectRefused, u"二维码页面转到了别处\n服务器要把本窗口转到 %1，那里不是微信的 https 页面，所以没有打开。请稍后再按“查看”。"},
    {Cause::Failed, u"无法访问此网站\n打开 %1 没有成功。请检查网络连接，然后再按“查看”。"},
    {Cause::Waiting, u"正在打开…\n正在向 %2 查询公众号 %1 的二维码。"},
    {Cause::RendererEnded, u"显示二维码的进程意外结束了\n请再按一次“查看”。"},
    {Cause::CannotShow, u"二维码无法在这里显示\n用来显示网页的进程接连几次刚启动就结束了，本窗口现在无法显示二维码。"
                        u"请再按一次“查看”重试；如果仍然不行，请关闭本程序后重新打开。"},
    {Cause::EngineLostAgain, u"二维码无法显示\n本程序重新启动以后，仍然无法显示网页。请按“退出”，然后再打开本程序。"},
};

} // namespace

// Only Waiting uses both details, the account id as first and the server as second; for the other
// causes second is ignored, and first too where the message has no %1.
QString text(Cause cause, const QString &first, const QString &second)
{
    for (const Message &message : messages) {
        if (message.cause != cause)
            continue;
        QString text = QString::fromUtf16(message.text);
        // One pass: a detail that holds "%2" stays as it is.
        if (text.contains(QLatin1String("%2")))
            return text.arg(first, second);
        // Asked first because QString::arg logs a warning when the string has no place marker
        // left.
        return text.contains(QLatin1String("%1")) ? text.arg(first) : text;
    }
    // A cause without a row gives an empty text, so a new Cause needs its row in messages.
    return {};
}

// Puts headline and explanation on one line, working on a copy so the caller's text keeps its
// break.
QString spoken(const QString &text)
{
    return QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// Takes Chromium's negative net error codes and groups them by what the user can do about them.
// Causes such as Untrusted, HttpError and NoAnswer do not come from a code here.
Cause causeOf(int netError)
{
    switch (netError) {
    case -105: // NAME_NOT_RESOLVED
    case -137: // NAME_RESOLUTION_FAILED
        return Cause::HostNotFound;
    case -106: // INTERNET_DISCONNECTED
    case -21:  // NETWORK_CHANGED
    case -109: // ADDRESS_UNREACHABLE
        return Cause::NoNetwork;
    case -102: // CONNECTION_REFUSED
        return Cause::Refused;
    case -100: // CONNECTION_CLOSED
    case -101: // CONNECTION_RESET
    case -103: // CONNECTION_ABORTED
    case -104: // CONNECTION_FAILED
    case -15:  // SOCKET_NOT_CONNECTED
    // In these two the answer had begun but ended short of its announced length or its last chunk,
    // which to the user is a connection lost midway.
    case -354: // CONTENT_LENGTH_MISMATCH
    case -355: // INCOMPLETE_CHUNKED_ENCODING
        return Cause::Broken;
    case -7:   // TIMED_OUT
    case -118: // CONNECTION_TIMED_OUT
        return Cause::TimedOut;
    case -115: // PROXY_AUTH_REQUESTED
    case -127: // PROXY_AUTH_UNSUPPORTED
    case -375: // TOO_MANY_RETRIES: of a sign-in
        return Cause::ProxyPassword;
    case -111: // TUNNEL_CONNECTION_FAILED
    case -130: // PROXY_CONNECTION_FAILED
    case -131: // MANDATORY_PROXY_CONFIGURATION_FAILED
    case -120: // SOCKS_CONNECTION_FAILED
    case -136: // PROXY_CERTIFICATE_INVALID
    case -336: // PAC_SCRIPT_FAILED
        return Cause::ProxyUnreachable;
    case -325: // RESPONSE_HEADERS_TOO_BIG
        return Cause::TooLarge;
    case -324: // EMPTY_RESPONSE
        return Cause::Empty;
    case -310: // TOO_MANY_REDIRECTS
        return Cause::TooManyRedirects;
    case -107: // SSL_PROTOCOL_ERROR
    case -113: // SSL_VERSION_OR_CIPHER_MISMATCH
    case -320: // INVALID_RESPONSE
    case -321: // INVALID_CHUNKED_ENCODING
    case -370: // RESPONSE_HEADERS_TRUNCATED
    case -349: // RESPONSE_HEADERS_MULTIPLE_CONTENT_DISPOSITION
    case -346: // RESPONSE_HEADERS_MULTIPLE_CONTENT_LENGTH
    case -356: // QUIC_PROTOCOL_ERROR
        return Cause::Unreadable;
    // Any code not listed, 0 included, gets the general message, so an unfamiliar error still has
    // a text.
    default:
        return Cause::Failed;
    }
}

// Makes outside text fit to stand inside a message: one line, no invisible characters, at most 100
// UTF-16 units plus the ellipsis.
QString inert(const QString &text)
{
    constexpr qsizetype most = 100;
    QString kept;
    for (const QChar c : text) {
        // Bidi marks and controls (U+200E/F, U+202A–202E, U+2066–2069) and the other format
        // characters would reorder or hide the program's words around them.
        if (c.category() == QChar::Other_Format || (c.category() == QChar::Other_Control && c != QLatin1Char('\n')))
            continue;
        // A line break becomes a space instead of vanishing, so the words on either side stay
        // apart and the message keeps its single break after the headline. Other controls, tabs
        // included, are dropped.
        kept += c == QLatin1Char('\n') ? QChar(QLatin1Char(' ')) : c;
    }
    // Measured after the filtering, so dropped characters do not count towards the limit.
    if (kept.size() > most) {
        // A cut must not split a surrogate pair: if the unit at index 99 is a high surrogate, cut
        // becomes 99 and the whole character goes.
        qsizetype cut = most;
        if (kept.at(cut - 1).isHighSurrogate())
            --cut;
        kept = kept.left(cut) + QStringLiteral("…");
    }
    return kept;
}

// Builds a new URL from scheme, host and port alone, so path, query and user info cannot reach the
// message. port() gives -1 when the URL names none, and setPort(-1) then leaves it out.
QString place(const QUrl &url)
{
    QUrl where;
    where.setScheme(url.scheme());
    where.setHost(url.host(QUrl::EncodeUnicode));
    where.setPort(url.port());
    // The encoded form shows an international host name in its ASCII xn-- spelling, so letters
    // that look alike cannot pass for another host; inert() then limits the length.
    return inert(where.toString(QUrl::FullyEncoded | QUrl::RemoveUserInfo));
}

} // namespace LookupMessages
