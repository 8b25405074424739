#include "OxUDialogsUi.h"

void InstallDialogsUi()
{
}
