#pragma once

// The program's work-offline state, one for the whole process: while it is
// set the fetcher sends nothing (network error 12163, "Disconnected") and the
// browser pages load nothing from the network. Starts online.
bool IsWorkingOffline();
// Any thread may read it; the UI thread sets it.
void SetWorkingOffline(bool offline);
