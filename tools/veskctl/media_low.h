// Where media counts as low: veskctl serve and the printer application
// report it alike.
#pragma once

namespace veskctl {

// Media remaining at or below this many prints is reported as low.
inline constexpr int kMediaLow = 50;

} // namespace veskctl
