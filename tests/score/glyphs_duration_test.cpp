// Duration tokens to glyph indices, and the conversion error of an unlisted token.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "score/DurationGlyphs.h"
#include "song/BrimoletError.h"

namespace brimolet {
namespace {

struct TokenCase {
    std::string token;
    int noteGlyph;
    int restGlyph;
};

// googletest finds this by the type's namespace and shows the token in failure messages instead of
// the raw bytes of the struct.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << "'" << c.token << "'"; }

class ListedToken : public testing::TestWithParam<TokenCase> {};

// Each token goes through both tables. In the cases below the rest glyph is the note glyph plus 9:
// "4." gives 5 and 14.
TEST_P(ListedToken, GivesItsNoteAndRestGlyph) {
    EXPECT_EQ(DurationGlyphs().Glyph(GetParam().token), GetParam().noteGlyph);
    EXPECT_EQ(RestGlyphs().Glyph(GetParam().token), GetParam().restGlyph);
}

// The last case splits its literal after \x01, because the digits 16 would otherwise be read as
// part of the hex escape. Its length of 5 counts \x01, 1, 6, \r and \n.
INSTANTIATE_TEST_SUITE_P(Tables, ListedToken,
                         testing::Values(TokenCase{"1", 1, 10}, TokenCase{"2", 2, 11}, TokenCase{"2.", 3, 12},
                                         TokenCase{"4", 4, 13}, TokenCase{"4.", 5, 14}, TokenCase{"8", 6, 15},
                                         TokenCase{"8.", 7, 16}, TokenCase{"12", 8, 17}, TokenCase{"16", 9, 18},
                                         // blanks and control characters around the token are trimmed
                                         TokenCase{"4 ", 4, 13}, TokenCase{" 8.\t", 7, 16},
                                         TokenCase{std::string("\x01"
                                                               "16\r\n",
                                                               5),
                                                   9, 18}));

class UnlistedToken : public testing::TestWithParam<std::string> {};

// The message quotes an empty value and not the token: an unlisted name has the value "", and it
// is that value which fails to convert to a number.
TEST_P(UnlistedToken, RaisesTheConversionErrorOfTheEmptyValue) {
    for (const GlyphTable* table : {&DurationGlyphs(), &RestGlyphs()}) {
        try {
            table->Glyph(GetParam());
            // Reached only when Glyph returns. An exception of another type is not caught here,
            // and googletest reports it as a failure.
            ADD_FAILURE() << "no error for '" << GetParam() << "'";
        } catch (const BrimoletError& e) {
            EXPECT_STREQ(e.what(), "'' is not a valid integer value");
        }
    }
}

// Trimming works on the ends only, so "4 4" keeps its inner blank and matches no entry, while "
// " becomes the empty name.
INSTANTIATE_TEST_SUITE_P(Tables, UnlistedToken, testing::Values("32", "1.", "16.", "", "   ", "4 4", "8.."));

// Entries may end in \r, \n or \r\n, and the name ends at the first equals sign, so "x=a=b" yields
// "a=b". Of the two entries for ab the first wins, with 1 and not 3. A line without an equals sign
// gives an empty value, just like an unknown name.
TEST(GlyphTable, FindsTheFirstEntryOfANameRegardlessOfCaseAndKeepsTheRestOfTheValue) {
    const GlyphTable table("Ab=1\rcD=2\rab=3\rx=a=b\r\nnoequals\nlast=9");
    EXPECT_EQ(table.Value("aB"), "1");
    EXPECT_EQ(table.Value("CD"), "2");
    EXPECT_EQ(table.Value("x"), "a=b");
    EXPECT_EQ(table.Value("last"), "9");
    EXPECT_EQ(table.Value("noequals"), "");
    EXPECT_EQ(table.Value(""), "");
    EXPECT_EQ(table.Glyph(" ab "), 1);
}

}  // namespace
}  // namespace brimolet
