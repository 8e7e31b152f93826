/*
 * Checks the lookup and update prefixes and the functions that build the caption and both links.
 * The functions under test are compared with plain concatenation, so any trimming, escaping or
 * separator slipped in between the parts fails a row. Inputs are UTF-16 throughout, including text
 * that is not well formed.
 */
#include "identity.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;
using core::LookupPrefix;
using core::UpdatePrefix;

TEST(Identity, PrefixesAreHttpsToTheirHosts)
{
    EXPECT_EQ(LookupPrefix, u"https://"s + std::u16string(core::LookupHost) + u"/qr/code/?username=");
    EXPECT_EQ(UpdatePrefix, u"https://"s + std::u16string(core::PublisherHost) + u"/?v=");
}

TEST(Identity, NamesAreEmptyUntilTheWindowAssignsThem)
{
    // Reads the values as the process finds them, so a test that assigned either one earlier in
    // the same run would break this one.
    EXPECT_TRUE(core::ProductCode.empty());
    EXPECT_TRUE(core::ProductTitle.empty());
}

struct CaptionCase {
    std::u16string title, version, expected;
};

TEST(Identity, MakeCaption)
{
    const CaptionCase cases[] = {
        {u"Quelmarin", u"1.0.20160118", u"Quelmarin1.0.20160118"},
        {u"Quelmarin", u"", u"Quelmarin"},
        {u"", u"1.0.20160118", u"1.0.20160118"},
        {u"Quelmarin ", u" 2", u"Quelmarin  2"},
        {u"二维码", u"版本1", u"二维码版本1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(core::MakeCaption(c.title, c.version), c.expected);
}

TEST(Identity, MakeLookupLinkAppendsTheIdExactlyAsTyped)
{
    // The s suffix on the NUL case matters: it keeps all three units, where a plain literal would
    // end at the NUL and test just "A".
    const std::u16string ids[] = {
        u"quorblentix",
        u"",
        u"  gh_1234  ",
        u"\tid\n",
        u"a&b=c",
        u"a#frag",
        u"100%",
        u"微信公众号",
        u"\U0001F600emoji",
        u"\u05e9\u05dc\u05d5\u05dd",     // right-to-left
        u"A\u0000B"s,                      // embedded NUL
        std::u16string(1, char16_t(0xD800)), // lone surrogate
    };
    for (const auto &id : ids) {
        const auto link = core::MakeLookupLink(id);
        EXPECT_EQ(link, std::u16string(LookupPrefix) + id);
        // Sizes count UTF-16 units, so the emoji id adds 7: a surrogate pair and five letters.
        EXPECT_EQ(link.size(), LookupPrefix.size() + id.size());
    }
}

struct UpdateCase {
    std::u16string code, version, query;
};

TEST(Identity, MakeUpdateLinkPutsCodeAndVersionInOneValue)
{
    const UpdateCase cases[] = {
        {u"Morlaven", u"1.0.20160118", u"Morlaven1.0.20160118"},
        {u"", u"1.0.20160118", u"1.0.20160118"},
        {u"Morlaven", u"", u"Morlaven"},
        {u"", u"", u""},
        {u"Morlaven", u"a&b#c", u"Morlavena&b#c"},
        {u"莫", u"版", u"莫版"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(core::MakeUpdateLink(c.code, c.version), std::u16string(UpdatePrefix) + c.query);
}
