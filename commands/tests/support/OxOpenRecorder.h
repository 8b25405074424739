#pragma once

#include "OxUBaseCmdH.h"
#include "OxUCvRelationship.h"

#include <QList>

// Another area's handler as the opening commands meet it: it records what
// it is asked to open and may open everything.
class TOxOpenRecorderCmdH : public TOxBaseCmdH {
public:
    bool CanOpenItem(
        const std::shared_ptr<IOxCvRelationship>&, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode) override
    {
        return true;
    }
    void OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override
    {
        Opened << relationship->GetRQId();
        Locations << location;
        Modifiers << modifier;
        Modes << mode;
    }
    QList<TOxRQId> Opened;
    QList<TOxOpenLocation> Locations;
    QList<TOxOpenLocationModifier> Modifiers;
    QList<TOxOpenMode> Modes;
};
