#pragma once

#include "IEHighlighter.h"

#include <QList>
#include <QString>

// The highlight commands a page's menus and toolbars offer.
enum TOxHighlightActionKind {
    hakHighlight,
    hakDeleteHighlight,
    hakDeleteAnnotation,
    hakEditAnnotation,
    hakEmphasisNone,
    hakEmphasisAll,
    hakEmphasisCurrent,
};

// What a highlight command reads of its browser page: the page itself, and
// what the page noted when its context menu was last prepared.
struct TOxHighlightPageFlags {
    // A browser page that is not closing.
    bool HasPage = false;
    // Completely loaded.
    bool Complete = false;
    // Stored highlights are still being painted.
    bool Painting = false;
    TOxHighlightState State = hsNormal;
    bool HasSelection = false;
    bool HighlightUnderMouse = false;
    // The highlight under the mouse has an annotation text.
    bool AnnotationUnderMouse = false;
    // At least one highlight on the page.
    bool HasHighlights = false;
};

struct TOxHighlightActionState {
    bool Enabled = false;
    bool Checked = false;
    // The text id of the caption; 0 keeps the caption as it is.
    int CaptionId = 0;
};

// autoHighlight is the Highlight command's switch: without a selection a
// click switches the auto modes.
TOxHighlightActionState OxHighlightActionState(
    TOxHighlightActionKind kind, const TOxHighlightPageFlags& page, bool autoHighlight = true);

// ---- Annotations ----

struct TOxAnnotationImageItem {
    QString Description;
    // The annotation image name: "000.gif" to "036.gif".
    QString Value;
};

// The 37 annotation images in their order; the first is "Default".
const QList<TOxAnnotationImageItem>& OxAnnotationImageItems();
// The item whose value is the name (case ignored); 0 ("Default") when none is.
int OxAnnotationImageIndex(const QString& imageName);

// What an edited annotation stores: the text trimmed, and no image once the
// text is empty.
struct TOxAnnotationEdit {
    QString Text;
    QString Image;
};
TOxAnnotationEdit OxAnnotationAfterEdit(const QString& text, const QString& imageValue);
