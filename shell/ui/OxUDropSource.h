#pragma once

#include "OxUClipFormats.h"
#include "OxUDataObject.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QDrag;
class QPixmap;
class QWidget;

enum TOxDropEffect { oxdeNone, oxdeCopy, oxdeMove, oxdeLink };
using TOxDropEffects = quint8; // bit n for TOxDropEffect n

constexpr TOxDropEffects OxDropEffectBit(TOxDropEffect effect)
{
    return TOxDropEffects(1u << effect);
}
// Copy 1, move 2, link 4; none contributes nothing.
quint32 OxDropEffectsToBits(TOxDropEffects effects);
TOxDropEffects OxBitsToDropEffects(quint32 bits);
// The first of copy, move, link in the set; oxdeNone for none.
TOxDropEffect OxSingleDropEffect(TOxDropEffects effects);

// Runs a drag of its data object through Qt. Each drag hands Qt the formats
// added since the last one; afterwards the data object is empty again.
class TOxDropSource : public QObject {
    Q_OBJECT

public:
    explicit TOxDropSource(QObject* owner = nullptr);
    ~TOxDropSource() override;

    TOxDataObject* GetDataObject() const { return FDataObject.get(); }
    TOxDropEffects DropEffects = OxDropEffectBit(oxdeCopy);

    // True when something was dropped. Does nothing (false) while a drag of
    // this source runs, without formats, or with no effect allowed.
    bool Execute(QWidget* dragSource);
    TOxDropEffect GetDropEffect() const { return OxSingleDropEffect(FEffects); }

    std::function<void(TOxDropSource*, bool droppedOk)> OnAfterDrop;
    // Renders the data object's placeholders.
    TOxRenderFormatEvent OnRenderFormat;

    // Replaces the drag loop in tests: answers the performed Qt action.
    std::function<Qt::DropAction(QMimeData* data, Qt::DropActions allowed)> RunDrag;

private:
    std::unique_ptr<TOxDataObject> FDataObject;
    bool FDragging = false;
    TOxDropEffects FEffects = 0;
};

// The program's drag cursors, drawn once: 111 copy, 112 move, 113 link,
// 117 rearrange; an arrow whose tip is the top left pixel with the sign of
// the effect beside it. Another id gives a null pixmap.
QPixmap OxDragCursorPixmap(int cursorId);
// The drag shows the program's copy, move and link cursors for its actions.
void OxSetDragCursors(QDrag* drag);

// The clipboard routines: the data object goes to the system clipboard (which
// takes it over) and readers take it through the routines of OxUDataObject.h.
void OxSetClipboardDataObject(TOxDataObject* data);
const QMimeData* OxClipboardData();
