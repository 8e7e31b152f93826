#pragma once

#include "build_config.h"

#include <string>
#include <string_view>

// The program's identity and the texts derived from it. Free of any UI toolkit
// so that it builds and runs everywhere.
namespace core {

// Empty until the main window's creation handler assigns them.
extern std::u16string ProductCode;
extern std::u16string ProductTitle;

// The title alone: the application's, and ProductTitle's.
inline constexpr std::u16string_view Title = u"Quelmarin";

inline constexpr std::u16string_view LookupHost = u"open.weixin.qq.com";
inline constexpr std::u16string_view PublisherHost = build::PublisherHost;

// https rather than http: over plain http anyone on the path could swap the QR
// code for another account's, or the update page for a fake one.
inline constexpr std::u16string_view LookupPrefix =
    u"https://open.weixin.qq.com/qr/code/?username=";
inline const std::u16string UpdatePrefix = u"https://" + std::u16string(PublisherHost) + u"/?v=";

std::u16string MakeCaption(std::u16string_view title, std::u16string_view version);
std::u16string MakeLookupLink(std::u16string_view accountId);
std::u16string MakeUpdateLink(std::u16string_view productCode, std::u16string_view version);

} // namespace core
