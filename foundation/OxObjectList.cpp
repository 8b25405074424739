#include "OxObjectList.h"
