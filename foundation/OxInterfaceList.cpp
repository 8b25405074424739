#include "OxInterfaceList.h"
