#include "OxUDialogsUi.h"
#include "OxUItemPropsShellServices.h"

void InstallDialogsUi()
{
    InstallItemPropsShellServices();
}
