#include "identity.h"

namespace core {

std::u16string ProductCode;
std::u16string ProductTitle;

std::u16string MakeCaption(std::u16string_view title, std::u16string_view version)
{
    std::u16string caption(title);
    caption += version;
    return caption;
}

// The id goes in exactly as typed: no trimming, validation or escaping.
std::u16string MakeLookupLink(std::u16string_view accountId)
{
    std::u16string link(LookupPrefix);
    link += accountId;
    return link;
}

std::u16string MakeUpdateLink(std::u16string_view productCode, std::u16string_view version)
{
    std::u16string link(UpdatePrefix);
    link += productCode;
    link += version;
    return link;
}

} // namespace core
