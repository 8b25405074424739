#include "OxUDialogsUi.h"

#include "OxUAdvSearchShellServices.h"
#include "OxUItemPropsShellServices.h"
#include "OxURepositoryPropsShellServices.h"

void InstallDialogsUi()
{
    InstallAdvSearchUi();
    InstallItemPropsShellServices();
    InstallRepositoryPropsShellServices();
}
