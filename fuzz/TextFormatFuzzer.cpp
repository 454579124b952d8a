// The song text pane's work on arbitrary bytes: a file shown and saved
// unchanged gives its bytes back; formatting keeps every line, is stable,
// and what is saved after it shows exactly the formatted text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "song/EditedText.h"
#include "song/TokenFormat.h"

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "text pane invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brimolet;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = EditableText(bytes);
    if (SavedBytes(bytes, text) != bytes) Broken("an unchanged text does not save as the file's bytes");

    const std::string formatted = FormatSongText(text);
    if (std::count(formatted.begin(), formatted.end(), '\n') != std::count(text.begin(), text.end(), '\n'))
        Broken("formatting changed the number of lines");
    if (FormatSongText(formatted) != formatted) Broken("formatting a formatted text changed it");
    if (EditableText(SavedBytes(bytes, formatted)) != formatted) Broken("the saved bytes do not show the text");
    return 0;
}
