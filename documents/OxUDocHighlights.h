#pragma once

#include "IEHighlighter.h"
#include "OxUIEHighlightStorageRepository.h"

#include <QString>

// What the global data module keeps for the page highlighters: the master
// highlighter, whose styles every form's highlighter copies, and the one
// highlight storage they all store through.
class TOxDocHighlights {
public:
    TOxDocHighlights();

    TOxHighlighter& MasterHighlighter() { return FMaster; }
    TOxIEHighlightStorageRepository& HighlightStorage() { return FStorage; }
    // The "HighlightsRepositoryId" setting, passed at start and by the options.
    void SetHighlightsRepositoryId(const QString& id) { FStorage.SetRepositoryId(id); }
    // A form's highlighter: the master's styles and the shared storage.
    void PrepareHighlighter(TOxHighlighter& highlighter);

private:
    TOxHighlighter FMaster;
    TOxIEHighlightStorageRepository FStorage;
};

// The process's one instance, made on first use on the UI thread.
TOxDocHighlights& DocHighlights();
