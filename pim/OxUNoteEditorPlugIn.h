#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"

#include <QLocale>
#include <QString>

#include <functional>

// What the "Note" page of the properties dialog shows and stores, without a
// window.

// "1,234,567 Bytes": the locale's thousand separators.
QString OxNoteSizeText(qint64 bytes);
// A UTC time as local long date and long time; "Unknown" for a time not set.
QString OxNoteDateText(TOxDateTime utcTime, const QLocale& locale = QLocale());
// Whole words with the locale's thousand separators.
QString OxNoteWordCountText(int words, const QLocale& locale = QLocale());

struct TOxNotePageValues {
    QString Caption;
    QString Author;
    QString AuthorEmail;
    QString Size;
    QString Created;
    QString Modified;
    QString Accessed;
    QString WordCount;
};

// Reads the note the relationship leads to: code 300 "FormModifyNote.
// Initialize: No note assigned" for a null id, the not-found error for a
// relationship that is gone, code 302 "Item is not a note." for another
// item. countWords is asked only when the user may read the note.
TOxNotePageValues OxReadNotePage(
    const TOxRQId& relshipId, const std::function<int(const TOxRQId& relshipId)>& countWords);
// Stores author and e-mail, trimmed, and commits; a failure is reported and
// the pending updates discarded. False when it failed.
bool OxStoreNotePage(const TOxRQId& relshipId, const QString& author, const QString& authorEmail);
