// Any UTF-16 text (NULs and unpaired surrogates included) goes into the links
// exactly as it is: the prefix, then the input, nothing added, dropped or changed.
#include "identity.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

bool isPrefixThen(const std::u16string &text, std::u16string_view prefix, std::u16string_view rest)
{
    return text.size() == prefix.size() + rest.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix
        && std::u16string_view(text).substr(prefix.size()) == rest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::u16string input(size / 2, u'\0');
    std::memcpy(input.data(), data, input.size() * sizeof(char16_t));

    require(isPrefixThen(core::MakeLookupLink(input), core::LookupPrefix, input));

    // The first unit says where the product code ends and the version begins.
    const std::size_t split = input.empty() ? 0 : input[0] % (input.size() + 1);
    const std::u16string_view code = std::u16string_view(input).substr(0, split);
    const std::u16string_view version = std::u16string_view(input).substr(split);
    require(isPrefixThen(core::MakeUpdateLink(code, version), core::UpdatePrefix, input));
    require(core::MakeCaption(code, version) == input);
    return 0;
}
