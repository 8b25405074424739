/*
 * Takes a browser's zoom range and value for a dialog and clamps the chosen percentage on the way
 * back. Prepare has to run before Accept, since both bounds are 0 until then.
 */
#include "OxZoom.h"

#include <algorithm>

const QString TOxCustomZoom::NoBrowserMessage = QStringLiteral("Browser property needs to be assigned");

bool TOxCustomZoom::Prepare()
{
    if (!FBrowser)
        return false;
    const quint32 range = FBrowser->OpticalZoomRange();
    // A range of 0x01900032 gives 50 to 400.
    FMinimum = int(range & 0xFFFF);
    FMaximum = int(range >> 16);
    FValue = FBrowser->OpticalZoom();
    return true;
}

void TOxCustomZoom::Accept(int percent)
{
    if (!FBrowser)
        return;
    // std::clamp is undefined for an inverted range.
    FValue = FMaximum >= FMinimum ? std::clamp(percent, FMinimum, FMaximum) : percent;
    FBrowser->SetOpticalZoom(FValue);
}

TOxZoomStep OxWheelZoomStep(bool ctrlHeld, bool usedByControl, int angleDeltaY)
{
    if (!ctrlHeld || usedByControl || angleDeltaY == 0)
        return zsNone;
    return angleDeltaY > 0 ? zsIn : zsOut;
}
