/*
 * Copies a form's placement, window state and show flag between the form and one key of an XML
 * store. RestoreSettings takes them from the key, or from DefaultSettings when the key is absent,
 * and then pulls the form back onto the work area. SaveSettings writes them and saves the store.
 * StorageParts decides in both directions which values take part.
 */
#include "OxPersistenceMgrXml.h"

#include "OxUExceptions.h"
#include "OxXMLStore.h"

const QString TOxPersistenceMgrXml::NoStoreMessage
    = QStringLiteral("TOxPersistenceMgrXml: XmlStore property needs to be assigned.");

namespace {

const QString LeftName = QStringLiteral("Left");
const QString TopName = QStringLiteral("Top");
const QString WidthName = QStringLiteral("Width");
const QString HeightName = QStringLiteral("Height");
const QString StateName = QStringLiteral("State");
const QString ShowName = QStringLiteral("Show");

bool TryReadBool(const TOxXMLKey* key, const QString& name, bool& value)
{
    try {
        value = key->ReadBool(name);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

TOxPersistenceMgrXml::TOxPersistenceMgrXml(IOxPersistedForm* form, QObject* owner)
    : QObject(owner)
    , FForm(form)
{
}

// FStore turns null when the store is destroyed, so this also raises after an assigned store has
// gone.
TOxXMLStore* TOxPersistenceMgrXml::RequireStore() const
{
    if (!FStore)
        throw Exception(NoStoreMessage);
    return FStore;
}

void TOxPersistenceMgrXml::RestoreSettings()
{
    TOxXMLStore* store = RequireStore();
    if (!FForm)
        return;
    TOxXMLKey* key = store->RootKey()->OpenKey(KeyPath, false);
    if (key) {
        // The handler runs only when every value that StorageParts asks for was read.
        if (RestoreFromKey(key) && OnGetSettings)
            OnGetSettings(this, key);
    } else {
        RestoreDefaults();
    }
    KeepOnWorkArea();
}

// Applies each value as soon as it is read, so a missing one ends the restore with the earlier
// ones in force. With Left stored as 100 and no Top, the form moves to 100, keeps its top and
// size, and false comes back.
bool TOxPersistenceMgrXml::RestoreFromKey(TOxXMLKey* key)
{
    QRect placement = FForm->Placement();
    if (StorageParts & pmxspLocation) {
        int left = 0;
        int top = 0;
        if (!key->TryReadInteger(LeftName, left))
            return false;
        placement.moveLeft(left);
        FForm->SetPlacement(placement);
        if (!key->TryReadInteger(TopName, top))
            return false;
        placement.moveTop(top);
        FForm->SetPlacement(placement);
    }
    if (StorageParts & pmxspDimensions) {
        int width = 0;
        int height = 0;
        if (!key->TryReadInteger(WidthName, width))
            return false;
        placement.setWidth(width);
        FForm->SetPlacement(placement);
        if (!key->TryReadInteger(HeightName, height))
            return false;
        placement.setHeight(height);
        FForm->SetPlacement(placement);
    }
    if (StorageParts & pmxspWindowState) {
        int state = 0;
        if (!key->TryReadInteger(StateName, state))
            return false;
        // A state outside 0 to 2 is ignored, but the restore goes on.
        if (state >= swsNormal && state <= swsMaximized)
            FForm->SetWindowState(TOxStoredWindowState(state));
    }
    if ((StorageParts & pmxspAllowShow) && FForm->HasAllowShow()) {
        bool show = true;
        if (!TryReadBool(key, ShowName, show))
            return false;
        FForm->SetAllowShow(show);
    }
    return true;
}

void TOxPersistenceMgrXml::RestoreDefaults()
{
    const TOxPMXDefaultSettings& defaults = DefaultSettings;
    QRect placement = FForm->Placement();
    if (StorageParts & pmxspLocation) {
        if (defaults.Left > 0)
            placement.moveLeft(defaults.Left);
        if (defaults.Top > 0)
            placement.moveTop(defaults.Top);
    }
    if (StorageParts & pmxspDimensions) {
        if (defaults.Width > 0)
            placement.setWidth(defaults.Width);
        if (defaults.Height > 0)
            placement.setHeight(defaults.Height);
    }
    FForm->SetPlacement(placement);
    // The default states are one higher than the stored ones, with 0 for not given:
    // lpmxwsMaximized, 3, becomes swsMaximized, 2.
    if ((StorageParts & pmxspWindowState) && defaults.State != lpmxwsNotAssigned)
        FForm->SetWindowState(TOxStoredWindowState(defaults.State - 1));
    if ((StorageParts & pmxspAllowShow) && FForm->HasAllowShow())
        FForm->SetAllowShow(defaults.AllowShow);
    if (OnGetDefaults)
        OnGetDefaults(this);
}

void TOxPersistenceMgrXml::KeepOnWorkArea()
{
    const QRect area = FForm->WorkArea();
    const bool maximized = FForm->WindowState() == swsMaximized;
    QRect placement = FForm->Placement();
    // On an area from 0 to 1920, a form 400 wide at 1900 is past the limit of 1870 and moves to
    // 1920 - 400 - 10 = 1510. One 2000 wide would land at -90 and is put at 10 instead, unless
    // maximized.
    if (placement.left() > area.left() + area.width() - 50) {
        placement.moveLeft(area.left() + area.width() - placement.width() - 10);
        if (placement.left() < area.left() && !maximized)
            placement.moveLeft(area.left() + 10);
    }
    if (placement.top() > area.top() + area.height() - 80)
        placement.moveTop(area.top() + area.height() - placement.height() - 10);
    // Also catches a form too tall for the area, which the step above has moved past the top edge.
    if (placement.top() < area.top() && !maximized)
        placement.moveTop(area.top() + 10);
    if (placement != FForm->Placement())
        FForm->SetPlacement(placement);
}

void TOxPersistenceMgrXml::SaveSettings()
{
    TOxXMLStore* store = RequireStore();
    if (!FForm)
        return;
    const TOxStoredWindowState state = FForm->WindowState();
    try {
        TOxXMLKey* key = store->RootKey()->OpenKey(KeyPath, true);
        const QRect placement = FForm->Placement();
        // A maximized form leaves the stored position and size alone, so those of the last save in
        // another state remain.
        if (state != swsMaximized) {
            if (StorageParts & pmxspLocation) {
                key->WriteInteger(LeftName, placement.left());
                key->WriteInteger(TopName, placement.top());
            }
            if (StorageParts & pmxspDimensions) {
                key->WriteInteger(WidthName, placement.width());
                key->WriteInteger(HeightName, placement.height());
            }
        }
        if (StorageParts & pmxspWindowState)
            key->WriteInteger(StateName, state);
        if ((StorageParts & pmxspAllowShow) && FForm->HasAllowShow())
            key->WriteBool(ShowName, FForm->AllowShow());
        if (OnSetSettings)
            OnSetSettings(this, key);
    } catch (...) {
        // What was written before the failure is still saved, then the exception goes on to the
        // caller.
        store->Save();
        throw;
    }
    store->Save();
}
#include "moc_OxPersistenceMgrXml.cpp"
