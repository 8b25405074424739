#include "OxUExchangeUi.h"

void InstallExchangeUi()
{
}
