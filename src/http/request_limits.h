#pragma once

// How long one HTTP exchange may take and how much it may bring back. Passing any limit fails
// the exchange (no answer, status 0): a server that is slow, stalls or sends without end never
// hangs the caller or fills its memory. Tests set them short to meet those faults in seconds.

#include <cstddef>

namespace nivra {

struct RequestLimits {
    int connectMs = 15000;  // resolving the name, and again connecting
    int stallMs = 15000;    // no byte moving either way (counted in whole seconds)
    int totalMs = 120000;   // the whole exchange, redirects included
    std::size_t maxAnswerBytes = std::size_t{32} << 20;  // the answer body
};

}  // namespace nivra
