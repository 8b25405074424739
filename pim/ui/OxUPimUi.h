#pragma once

class TOxNotesCmdH;

// Installs the notes area at start, after InstallCommandsUi: the notes
// handler is made, started and stopped with the main window, with the
// spell-check settings and the thesaurus.
void InstallPimUi();
// The running notes handler, null outside its life.
TOxNotesCmdH* NotesCmdH();
