#pragma once

class TFormMain;

// What must be settled before the application object exists (and before the
// browser engine starts): the engine's sandbox rule for root, its shared GL
// contexts, the schemes of the offline pages.
void PrepareProgramStart();

// What the program puts together before its window: the screen services of
// every subsystem, the server repositories and their logon. The program and
// the tests that drive its window as a user does both start from here, so
// they meet the same window.
void InstallProgramServices();

// The window's hooks the program sets before showing it (the database check
// and upgrade before an open).
void WireProgramWindow(TFormMain& window);
