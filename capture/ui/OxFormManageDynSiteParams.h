#pragma once

#include "OxFormBase.h"
#include "OxUDynSiteParams.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// Edits the list of sites and the query parameter names whose values change
// per visit: one row per site address, its parameter names below it.
class TFormManageDynSiteParams : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormManageDynSiteParams(QWidget* parent = nullptr);

    // The address bar's text when the dialog opens.
    QString CurrentUrl;

    void SetController(TOxDynSiteParamCtlr* ctlr);
    TOxDynSiteParamsEdit& Edit() { return FEdit; }
    QTreeWidget* Grid() const { return FGrid; }

    void AddSite();
    void DeleteSites();
    void AddParam();
    void DeleteParams();
    void AddCurrentUrl();
    // Validate, then update; false keeps the dialog open.
    bool Accept();

protected:
    void InitializeForm() override;

private:
    void Rebuild();
    void ItemChanged(QTreeWidgetItem* item, int column);
    void UpdateButtons();
    int SiteRow(QTreeWidgetItem* item) const;

    TOxDynSiteParamCtlr* FCtlr = nullptr;
    TOxDynSiteParamsEdit FEdit;
    QTreeWidget* FGrid;
    QPushButton* FAddSite;
    QPushButton* FDeleteSite;
    QPushButton* FAddParam;
    QPushButton* FDeleteParam;
    QPushButton* FAddCurrentUrl;
    bool FRebuilding = false;
};

// The entry the document handler calls: the dialog over its controller,
// with the address bar's text.
int OxShowManageDynSiteParams(QWidget* parent, TOxDynSiteParamCtlr& ctlr, const QString& currentUrl);
