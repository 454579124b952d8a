/*
 * Runs TextToInt over a table of accepted texts with their values and a table of refused ones. A
 * refused text must raise a BrimoletError that quotes the whole input, not just the character at
 * fault.
 */
#include "song/IntegerText.h"

#include <gtest/gtest.h>

#include <string>

#include "song/BrimoletError.h"

namespace brimolet {
namespace {

struct Valid {
    std::string text;
    std::int32_t value;
};

TEST(TextToInt, ConvertsBlanksSignsAndHexPrefixes) {
    // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int
    // before the minus applies. Leading zeros don't count towards overflow.
    const Valid cases[] = {
        {"0", 0},
        {"42", 42},
        {"007", 7},
        {"   7", 7},
        {"+5", 5},
        {"-5", -5},
        {"  -12", -12},
        {"$1F", 31},
        {"$ff", 255},
        {"x10", 16},
        {"X10", 16},
        {"0x1f", 31},
        {"0X1F", 31},
        {"-$10", -16},
        {"+0x10", 16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$7FFFFFFF", 2147483647},
        {"00000000000000000000012", 12},
    };
    for (const Valid& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        EXPECT_EQ(TextToInt(c.text), c.value);
    }
}

// Blanks may lead but not trail, a tab is no blank, and a sign goes before the $, not after it.
// $80000000 is refused rather than wrapped to a negative value.
TEST(TextToInt, RejectsAnythingElseWithTheWholeTextInTheMessage) {
    const std::string cases[] = {
        "",    "   ", "4 ",   " 4 ", "4a",  "+",   "-",          "$",           "0x",        "x",
        "- 4", "1.5", "0x1g", "$-1", "\t4", "++4", "2147483648", "-2147483649", "$80000000", "99999999999999999999",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE("text '" + text + "'");
        try {
            TextToInt(text);
            ADD_FAILURE() << "accepted";
        } catch (const BrimoletError& e) {
            EXPECT_EQ(e.what(), "'" + text + "' is not a valid integer value");
        }
    }
}

}  // namespace
}  // namespace brimolet
