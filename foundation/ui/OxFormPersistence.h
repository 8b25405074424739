#pragma once

#include "OxPersistenceMgrXml.h"

#include <QPointer>
#include <QWidget>

// A form's placement as the persistence manager reads and writes it: the
// frame position and the size of the widget, its window state, and the
// allow-show flag of forms of the form base.
class TOxWidgetPlacement : public IOxPersistedForm {
public:
    explicit TOxWidgetPlacement(QWidget* form);

    QRect Placement() const override;
    void SetPlacement(const QRect& placement) override;
    TOxStoredWindowState WindowState() const override;
    void SetWindowState(TOxStoredWindowState state) override;
    bool HasAllowShow() const override;
    bool AllowShow() const override;
    void SetAllowShow(bool allow) override;
    QRect WorkArea() const override;

private:
    QPointer<QWidget> FForm;
};

// Moves the form to the centre of the owner's window (or of the nearest
// shown window that owns it, as for a dialog that prompts before it shows),
// else to the centre of the screen's work area.
void OxCentreOnOwner(QWidget* form, const QWidget* owner);

// The persistence manager of one form, which owns it.
class TOxFormPersistence : public TOxPersistenceMgrXml {
    Q_OBJECT

public:
    explicit TOxFormPersistence(QWidget* form);

    // The form's place from the open store, or into it. A window's place is
    // not worth an error box: without a store nothing happens, a failure is logged.
    void RestorePlacement();
    void SavePlacement();

private:
    TOxWidgetPlacement FPlacement;
};
