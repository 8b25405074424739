#include "OxUDropSource.h"

#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QWidget>

quint32 OxDropEffectsToBits(TOxDropEffects effects)
{
    quint32 bits = 0;
    if (effects & OxDropEffectBit(oxdeCopy))
        bits |= DROPEFFECT_COPY;
    if (effects & OxDropEffectBit(oxdeMove))
        bits |= DROPEFFECT_MOVE;
    if (effects & OxDropEffectBit(oxdeLink))
        bits |= DROPEFFECT_LINK;
    return bits;
}

TOxDropEffects OxBitsToDropEffects(quint32 bits)
{
    TOxDropEffects effects = 0;
    if (bits & DROPEFFECT_COPY)
        effects |= OxDropEffectBit(oxdeCopy);
    if (bits & DROPEFFECT_MOVE)
        effects |= OxDropEffectBit(oxdeMove);
    if (bits & DROPEFFECT_LINK)
        effects |= OxDropEffectBit(oxdeLink);
    return effects;
}

TOxDropEffect OxSingleDropEffect(TOxDropEffects effects)
{
    for (const TOxDropEffect effect : { oxdeCopy, oxdeMove, oxdeLink })
        if (effects & OxDropEffectBit(effect))
            return effect;
    return oxdeNone;
}

static Qt::DropActions ToQtActions(quint32 bits)
{
    Qt::DropActions actions;
    if (bits & DROPEFFECT_COPY)
        actions |= Qt::CopyAction;
    if (bits & DROPEFFECT_MOVE)
        actions |= Qt::MoveAction;
    if (bits & DROPEFFECT_LINK)
        actions |= Qt::LinkAction;
    return actions;
}

static quint32 FromQtAction(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction:
        return DROPEFFECT_COPY;
    case Qt::MoveAction:
    case Qt::TargetMoveAction:
        return DROPEFFECT_MOVE;
    case Qt::LinkAction:
        return DROPEFFECT_LINK;
    default:
        return DROPEFFECT_NONE;
    }
}

TOxDropSource::TOxDropSource(QObject* owner)
    : QObject(owner)
    , FDataObject(std::make_unique<TOxDataObject>())
{
}

TOxDropSource::~TOxDropSource() = default;

bool TOxDropSource::Execute(QWidget* dragSource)
{
    const quint32 allowed = OxDropEffectsToBits(DropEffects);
    if (FDragging || FDataObject->FormatCount() == 0 || allowed == 0)
        return false;
    FDragging = true;
    FEffects = 0;
    // Qt frees the data of a drag when the drag ends, so the drag gets the
    // formats and this source's own object is left empty for the next drag.
    auto* data = new TOxDataObject;
    FDataObject->MoveFormatsTo(*data);
    data->SetOnRenderFormat(
        [this](TOxDataObject* sender, const TOxFormatEtc& format, TOxStgMedium& medium, bool& release) -> HRESULT {
            return OnRenderFormat ? OnRenderFormat(sender, format, medium, release) : E_UNEXPECTED;
        });
    Qt::DropAction performed = Qt::IgnoreAction;
    if (RunDrag) {
        performed = RunDrag(data, ToQtActions(allowed));
        delete data;
    } else {
        auto* drag = new QDrag(dragSource);
        drag->setMimeData(data);
        performed = drag->exec(ToQtActions(allowed));
    }
    FDragging = false;
    FDataObject->ClearFormats();
    const quint32 effect = FromQtAction(performed);
    if (effect == DROPEFFECT_NONE)
        return false;
    FEffects = OxBitsToDropEffects(effect);
    if (OnAfterDrop)
        OnAfterDrop(this, GetDropEffect() != oxdeNone);
    return true;
}

void OxSetClipboardDataObject(TOxDataObject* data)
{
    QGuiApplication::clipboard()->setMimeData(data);
}

const QMimeData* OxClipboardData()
{
    return QGuiApplication::clipboard()->mimeData();
}
