#include "OxUDialogsUi.h"

#include "OxUAdvSearchShellServices.h"
#include "OxUAssociationShellServices.h"
#include "OxUCAttribShellServices.h"
#include "OxFormExtTopicList.h"
#include "OxUItemPropsShellServices.h"
#include "OxURepositoryPropsShellServices.h"
#include "OxUReferenceShellServices.h"

void InstallDialogsUi()
{
    InstallAdvSearchUi();
    InstallItemPropsShellServices();
    InstallRepositoryPropsShellServices();
    InstallReferenceShellServices();
    InstallCAttribShellServices();
    InstallAssociationShellServices();
    InstallExtTopicList();
}
