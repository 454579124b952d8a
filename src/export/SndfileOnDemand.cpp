// The libsndfile functions of the encoded audio outputs (EncodedAudioExport),
// forwarding to the library opened on first use: the window and the
// converter map it, and the encoders it brings, only once they encode.
#include <sndfile.h>

#include "playback/synth/OnDemandLibrary.h"

namespace {

brimolet::OnDemandLibrary& Sndfile() {
    static brimolet::OnDemandLibrary library("libsndfile.so.1", "FLAC, Ogg Vorbis and MP3 output");
    return library;
}

}  // namespace

#define FORWARD(Result, name, Parameters, Arguments) \
    BRIMOLET_FORWARD_ON_DEMAND(Sndfile(), Result, name, Parameters, Arguments)

FORWARD(SNDFILE*, sf_open_virtual, (SF_VIRTUAL_IO * sfvirtual, int mode, SF_INFO* sfinfo, void* user_data),
        (sfvirtual, mode, sfinfo, user_data))
FORWARD(const char*, sf_strerror, (SNDFILE * sndfile), (sndfile))
FORWARD(const char*, sf_error_number, (int errnum), (errnum))
FORWARD(sf_count_t, sf_writef_short, (SNDFILE * sndfile, const short* ptr, sf_count_t frames), (sndfile, ptr, frames))
FORWARD(sf_count_t, sf_writef_float, (SNDFILE * sndfile, const float* ptr, sf_count_t frames), (sndfile, ptr, frames))
FORWARD(int, sf_close, (SNDFILE * sndfile), (sndfile))
