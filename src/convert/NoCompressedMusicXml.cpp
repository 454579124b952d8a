// brimolet-convert reads no compressed MusicXML itself, so that it links no
// libzip: it hands an .mxl song to brimolet-convert-full before reading it
// (ConvertSetup::ReadsHere). This stands in for the archive's reader
// (formats/MusicXmlArchive.cpp), which the linker then leaves out.
#include "formats/MusicXmlReader.h"
#include "song/BrimoletError.h"

namespace brimolet {

Melody ReadCompressedMusicXml(std::string_view, ConversionReport&, int) {
    throw BrimoletError("compressed MusicXML is read by brimolet-convert-full");
}

}  // namespace brimolet
