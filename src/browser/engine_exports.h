#pragma once

// For engine libraries: declares every engine function with C linkage and default
// visibility, so that a library's definitions must match the interface exactly.

#include "browser/engine_functions.h"

#define NIVRA_ENGINE_EXPORT __attribute__((visibility("default")))

extern "C" {
#define NIVRA_ENGINE_DECLARE_EXPORT(Result, name, params, args) \
    NIVRA_ENGINE_EXPORT Result name params;
NIVRA_ENGINE_FUNCTIONS(NIVRA_ENGINE_DECLARE_EXPORT)
#undef NIVRA_ENGINE_DECLARE_EXPORT
}
