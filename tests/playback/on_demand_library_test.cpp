/*
 * Looks up functions by name in shared libraries at run time, one library present and one absent,
 * and checks the address on success and the wording of the BrimoletError on failure.
 */
#include "playback/synth/OnDemandLibrary.h"

#include <gtest/gtest.h>

#include <string>

#include "song/BrimoletError.h"

namespace brimolet {
namespace {

// An empty result means nothing was thrown, so the callers' text searches then fail; other
// exceptions pass through.
std::string MessageOf(OnDemandLibrary& library, const char* name) {
    try {
        library.Symbol(name);
    } catch (const BrimoletError& error) {
        return error.what();
    }
    return "";
}

TEST(OnDemandLibrary, OpensOnFirstUseAndGivesTheNamedFunction) {
    OnDemandLibrary maths("libm.so.6", "Testing");
    const auto cosine = reinterpret_cast<double (*)(double)>(maths.Symbol("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    // A repeated lookup must yield the same address.
    EXPECT_EQ(maths.Symbol("cos"), reinterpret_cast<void*>(cosine));
}

TEST(OnDemandLibrary, AMissingLibraryOrNameSaysWhatAndWhoNeedsIt) {
    // Constructed outside any try: a missing library may throw only from Symbol.
    OnDemandLibrary missing("libbrimolet-none.so.9", "The built-in synthesizer");
    const std::string noLibrary = MessageOf(missing, "cos");
    EXPECT_NE(noLibrary.find("The built-in synthesizer needs libbrimolet-none.so.9"), std::string::npos) << noLibrary;
    // It keeps trying: a later call fails the same way instead of crashing.
    EXPECT_EQ(MessageOf(missing, "cos"), noLibrary);

    OnDemandLibrary maths("libm.so.6", "Testing");
    // Here the library opens and only the name is missing.
    const std::string noName = MessageOf(maths, "brimolet_no_such_function");
    EXPECT_NE(noName.find("libm.so.6 lacks brimolet_no_such_function"), std::string::npos) << noName;
}

}  // namespace
}  // namespace brimolet
