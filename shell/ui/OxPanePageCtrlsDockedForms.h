#pragma once

#include "OxDockedUndo.h"
#include "OxFormSync.h"

#include <QObject>

#include <functional>
#include <memory>

class TFormItemCAttribValues;
class TFormKeywordEdit;
class TPanePageCtrls;
class TOxAllRepositoriesContext;

// The keyword and attribute forms docked into the Keywords and Attributes
// pages of the auxiliary page control, kept on the focused item by their
// observers, their edits made undoable. The main window makes one after the
// pages pane and keeps it for the program's life.
class TOxDockedItemForms : public QObject {
    Q_OBJECT
public:
    TOxDockedItemForms(TPanePageCtrls* pages, TOxAllRepositoriesContext* context, QObject* parent = nullptr);
    ~TOxDockedItemForms() override;

    TFormKeywordEdit* KeywordForm() const { return FKeywords; }
    TFormItemCAttribValues* AttribForm() const { return FAttribs; }
    TOxItemKeywordEditFormObserver& KeywordObserver() { return FKeywordObserver; }
    TOxItemCAttribFormObserver& AttribObserver() { return FAttribObserver; }
    TOxDockedUndo& Undo() { return *FUndo; }

    // The split-view title strip (PnlSplitViewTitle): shows the title of the
    // docked form whose page is active.
    std::function<void(const QString& title)> SetSplitTitle;

private:
    class TKeywordAdapter;
    class TAttribAdapter;

    void ReportError(const QString& message);
    void PageActivated();

    TPanePageCtrls* FPages;
    TOxAllRepositoriesContext* FContext;
    TFormKeywordEdit* FKeywords = nullptr;
    TFormItemCAttribValues* FAttribs = nullptr;
    std::unique_ptr<TKeywordAdapter> FKeywordAdapter;
    std::unique_ptr<TAttribAdapter> FAttribAdapter;
    TOxItemKeywordEditFormObserver FKeywordObserver;
    TOxItemCAttribFormObserver FAttribObserver;
    std::unique_ptr<TOxDockedUndo> FUndo;
};
