#pragma once

#include "OxDateTime.h"

#include <QString>

class TOxHighlighter;
struct TOxHighlightInfo;

// Where highlighters keep the highlights and highlighted pages, by the
// page's canonical URL (compared as given).
class TOxCustomIEHighlightStorage {
public:
    virtual ~TOxCustomIEHighlightStorage() = default;

    // Hands every stored highlight of the URL to the highlighter's
    // AddLoadedHighlight; false when the storage is not available.
    virtual bool LoadHighlights(const QString& url, TOxHighlighter* highlighter, int docIndex) = 0;
    // A new highlight, or the one with the same id replaced; created now
    // (UTC). Raises when the storage is not available.
    virtual void AddHighlight(const QString& url, const TOxHighlightInfo& info) = 0;
    // As given, creation date included.
    virtual void SaveHighlight(const QString& url, const TOxHighlightInfo& info) = 0;
    virtual void UpdateHighlight(const QString& id, const QString& annotationText, const QString& annotationImage) = 0;
    virtual void DeleteHighlight(const QString& id) = 0;
    // Title and content are emptied first.
    virtual bool FindDocument(
        const QString& url, QString& title, QString& content, TOxDateTime& lastAccessed, TOxDateTime& lastModified)
        = 0;
    // Creates or replaces the URL's record, both dates now (UTC). Raises when
    // the storage is not available.
    virtual void AddDocument(const QString& url, const QString& title, const QString& content) = 0;
    virtual void UpdateDocument(const QString& url, const QString& title, const QString& content,
        const TOxDateTime& lastAccessed, const TOxDateTime& lastModified)
        = 0;
    virtual bool DocumentExists(const QString& url) = 0;
    virtual void DeleteDocument(const QString& url) = 0;
};
