#include "OxUDialogsUi.h"

#include "OxUAdvSearchShellServices.h"
#include "OxUItemPropsShellServices.h"

void InstallDialogsUi()
{
    InstallAdvSearchUi();
    InstallItemPropsShellServices();
}
