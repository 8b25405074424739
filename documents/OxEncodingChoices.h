#pragma once

#include <QList>
#include <QString>

// An encoding a page can be shown in, as the Encoding menu offers it.
struct TOxEncodingChoice {
    QString Charset;
    QString EncodingName;
};

// The encodings the windows offer, in menu order.
const QList<TOxEncodingChoice>& OxDefaultEncodings();

// The last entry whose charset equals the given one, case ignored; -1 when none.
int OxIndexOfCharset(const QList<TOxEncodingChoice>& encodings, const QString& charset);

// What the Encoding menu shows when it opens over a page.
struct TOxEncodingMenuState {
    // The listed entry that is checked; -1 when none is.
    int Checked = -1;
    // The page's charset when no listed entry has it: one more checked entry.
    QString ExtraCharset;
    // The listed entries are usable only once the page is completely loaded.
    bool Enabled = false;
};

TOxEncodingMenuState OxEncodingMenuState(
    const QList<TOxEncodingChoice>& encodings, const QString& pageCharset, bool pageComplete);
