#pragma once

// Installs the exchange forms at start, after InstallPimUi: each keeps the
// services installed before it and passes on what it does not answer.
void InstallExchangeUi();
// What the web-site export borrows of the screen: the item pictures and task reminders.
void OxInstallSiteHooks();
