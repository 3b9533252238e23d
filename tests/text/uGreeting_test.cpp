// Tests of the greeting text: its length in code units, its character repertoire
// and how it arrives at the scroller once converted to bytes.
#include "uGreeting.h"
#include "uShared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

// Each test fetches the text anew through GreetingText, so none depends on another having run.
TEST(Greeting, Has493CodeUnits)
{
    EXPECT_EQ(GreetingText().size(), 493u);
}

TEST(Greeting, UsesExactlyTheAgreedRepertoire)
{
    std::set<char16_t> agreed;
    for (char16_t c : std::u16string_view(u" !$(),-.:?FHKSTW"))
        agreed.insert(c);
    for (char16_t c = u'a'; c <= u'z'; ++c)
        if (c != u'q' && c != u'x')
            agreed.insert(c);
    const std::map<char16_t, std::size_t> counted = {{u'ä', 2}, {u'é', 1}, {u'ü', 1}, {u'€', 2}};
    for (const auto& [c, n] : counted)
        agreed.insert(c);

    const std::u16string_view text = GreetingText();
    std::set<char16_t> used(text.begin(), text.end());
    // The two loops check both directions, so the sets must be equal: a stray character fails the
    // first, a letter no longer used fails the second.
    for (char16_t c : used)
        EXPECT_TRUE(agreed.count(c)) << "unexpected code unit " << int(c);
    for (char16_t c : agreed)
        EXPECT_TRUE(used.count(c)) << "code unit " << int(c) << " never used";
    for (const auto& [c, n] : counted)
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), c)), n) << "code unit " << int(c);
}

TEST(Greeting, ArrivesAsLatin1WithTheEuroAsQuestionMarks)
{
    const std::u16string_view text = GreetingText();
    const std::string bytes = CodeUnitsToBytes(text);
    // Fatal on a mismatch, because the loop below indexes bytes by positions in text.
    ASSERT_EQ(bytes.size(), 493u);
    // The cast matters where char is signed: 228 is then stored as -28 and would never equal a
    // plain 228.
    const auto count = [&](unsigned char b) { return std::count(bytes.begin(), bytes.end(), static_cast<char>(b)); };
    EXPECT_EQ(count(228), 2); // ä
    EXPECT_EQ(count(233), 1); // é
    EXPECT_EQ(count(252), 1); // ü
    // The 2 is the number of euro signs, each arriving as a question mark beside the text's own.
    EXPECT_EQ(count('?'), std::count(text.begin(), text.end(), u'?') + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The euro, U+20AC, exceeds one byte; other units must keep their value.
        if (text[i] != u'€') {
            EXPECT_EQ(static_cast<unsigned char>(bytes[i]), text[i]) << "at " << i;
        }
    }
}
