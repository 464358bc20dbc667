// The native decoders: the projects' own libraries, one row each.
#include "codec.h"

namespace photo::codec {

extern const Codec kJpeg, kPng, kBmp, kWebp, kHeif;

const Codec* const kCodecs[] = {&kJpeg, &kPng, &kWebp, &kHeif, &kBmp};
const std::size_t kCodecCount = sizeof kCodecs / sizeof kCodecs[0];

} // namespace photo::codec
