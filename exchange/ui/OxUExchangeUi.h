#pragma once

// Installs the exchange forms at start, after InstallPimUi: each keeps the
// services installed before it and passes on what it does not answer.
void InstallExchangeUi();
