// The lists most units use, generated here once rather than in every unit.
#include "OxCvInclude.h"

template class TOxCustomPointerList<TOxRQId>;
template class TOxPointerList<TOxRQId>;
