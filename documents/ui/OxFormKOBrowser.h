#pragma once

#include "OxFormDlgBase.h"
#include "OxKOBrowserCore.h"

class QPushButton;
class QTreeView;
class TOxAllRepositoriesContext;
class TOxNavNodeDelegate;

// The item picker: the item tree, loaded as it is opened, with the caller's
// preselection; "&OK" chooses the selected node when the rules of
// TOxKOBrowserCore allow it. The caller sets Core()'s fields, calls
// ShowModal and, on OK, reads Core().SelectedRelshipRQId.
class TFormKOBrowser : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormKOBrowser(TOxAllRepositoriesContext* context, QWidget* parent = nullptr);
    ~TFormKOBrowser() override;

    TOxKOBrowserCore& Core() { return FCore; }
    QTreeView* Tree() const { return FTree; }
    QPushButton* OkButton() const { return FOkButton; }
    // The one selected node; null when none or several.
    TOxNavNode* SelectedNode() const;

protected:
    void InitializeForm() override;

private:
    void Initialize();
    void SelectionChanged();

    TOxKOBrowserCore FCore;
    QTreeView* FTree;
    TOxNavNodeDelegate* FDelegate;
};
