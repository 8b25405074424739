// The shared library QuilmarAP: the whole package (linked in full) behind the
// routines QuilmarAP.map exports. Nothing runs while the library loads: the
// first call of a routine starts the package (OxUSSPQuilmarPkg.h), since the
// order in which a library's static objects are made leaves no constructor
// that could safely come after all of them.
#include "OxQuilmarAPBuiltIns.h"
#include "OxUSSPQuilmarPkg.h"

OX_QUILMARAP_BUILT_IN_SECRETS
