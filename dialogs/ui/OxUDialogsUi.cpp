#include "OxUDialogsUi.h"

#include "OxUAdvSearchShellServices.h"

void InstallDialogsUi()
{
    InstallAdvSearchUi();
}
