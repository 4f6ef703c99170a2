#pragma once

#include "runtime/runtime.h"
#include "runtime/value.h"

namespace runtime {

// Everything a page can reach in live, as a UI layer's declarations must name it, in name order:
//   [{"name": "TNAppUpdate", "methods": ["addListener", ...], "events": ["TNAppUpdateProgress"]},
//    {"name": "TNHeroVideo", "methods": [], "properties": ["src", "fallbackSrc"]}, ...]
// "events" only for modules that send events, "properties" only for native view components.
// Main thread.
Value moduleCatalog(const Runtime& live);

}  // namespace runtime
