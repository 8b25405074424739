#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUMainCmdH.h"

class QLineEdit;
class QSpinBox;
class TFormMain;

// The least form of the new server repository dialog until the dialog comes:
// it makes the repository and its item under the parent as pending updates of
// the main context and answers its place; the command commits.

// "New Server Repository": caption, host, port, user, password and database.
class TFormRepositoryServerEdit : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormRepositoryServerEdit(QWidget* parent = nullptr);
    // The place of a new server repository item, made from the fields.
    TOxRQId CreateItem(const TOxRQId& parentId) const;

protected:
    void InitializeForm() override;

private:
    QLineEdit* FCaption;
    QLineEdit* FHost;
    QSpinBox* FPort;
    QLineEdit* FUser;
    QLineEdit* FPassword;
    QLineEdit* FDatabase;
};

// Puts the delete, trash, rename and new-repository parts of the window
// behind the main handler: the progress dialog, the focused edit box, the
// trash pane, the tree's in-place editor and the dialog above (the local
// repository dialog comes with the dialogs).
void OxBindTreeEditCommands(TOxMainCmdH& handler, TFormMain* window);
