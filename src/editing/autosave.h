#pragma once

#include <cstddef>

namespace nivra {

// True when the preview text's length has moved by more than 50 bytes, in either direction,
// since the last automatic save. Compared in floating point as the check was designed:
// length 151 or 49 fires after 100, 150 and 50 do not.
inline bool autosaveDue(std::size_t previewLength, std::size_t lastAutosaveLength) {
    const double length = static_cast<double>(previewLength);
    const double last = static_cast<double>(lastAutosaveLength);
    constexpr double kEpsilon = 0.0000001;
    return length - (last + 50.0) > kEpsilon || (last - 50.0) - length > kEpsilon;
}

}  // namespace nivra
