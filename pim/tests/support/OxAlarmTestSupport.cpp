#include "OxAlarmTestSupport.h"
