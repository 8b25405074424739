#include "OxUSSPQuilmarPkg.h"

namespace {

// Loading the library starts the package, unloading stops it.
struct TOxQuilmarAPLibrary {
    TOxQuilmarAPLibrary() { OxQuilmarAPStart(); }
    ~TOxQuilmarAPLibrary() { OxQuilmarAPStop(); }
};

TOxQuilmarAPLibrary gLibrary;

} // namespace
