// The MusicXML reader on arbitrary bytes, through song text and back out.
#include "FormatFuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brimolet::fuzz::CheckFormat(brimolet::SongFormat::MusicXml, data, size);
    return 0;
}
