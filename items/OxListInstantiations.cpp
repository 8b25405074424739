// The lists most units use, generated here once rather than in every unit.
#include "OxUCvCAttributes.h"
#include "OxUCvRepository.h"
#include "OxUExpImpInclude.h"

template class TOxCustomPointerList<TOxCvReposSearchCriterium>;
template class TOxObjectList<TOxCvReposSearchCriterium>;
template class TOxCustomPointerList<TOxCvReposSearchTermGroup>;
template class TOxObjectList<TOxCvReposSearchTermGroup>;
template class TOxCustomPointerList<TOxCAttribTypeInfo>;
template class TOxObjectList<TOxCAttribTypeInfo>;
template class TOxCustomPointerList<TOxImpFileInfo>;
template class TOxObjectList<TOxImpFileInfo>;
