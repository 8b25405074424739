#pragma once

#include <QString>

// A repository folder as release 2.1 left it, written with plain SQL from
// the description of that format (never with the program's schema code):
// Items at user version 2.1, KeywordIndex with keywords 1 to 10, Extensions
// in the 2.0 layout, ItemKeywordCnxns with one row per item.
struct TOxRelease21Options {
    int Connections = 250;
    // The row (1-based) whose keyword is not in KeywordIndex; 0 for none.
    int MissingKeywordRow = 5;
    bool WithConnectionsTable = true;
    bool WithKeywordExtns = false;
    int ItemsMinor = 1;
    // Non-empty: the file is encrypted with it.
    QString Password;
};

void OxWriteRelease21Repository(const QString& folder, const TOxRelease21Options& options = {});
// The item id of a connection row (1-based).
QString OxRelease21ItemId(int row);
