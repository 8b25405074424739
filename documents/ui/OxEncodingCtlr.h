#pragma once

#include "OxEncodingChoices.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QActionGroup;
class QMenu;

// What the Encoding menu asks of the page it acts on.
class IOxEncodingPage {
public:
    virtual ~IOxEncodingPage() = default;
    // Completely loaded.
    virtual bool IsComplete() = 0;
    // The document's charset, handed to answer when known (empty when none
    // or the page cannot tell).
    virtual void RequestCharset(std::function<void(const QString& charset)> answer) = 0;
    // Shows the page again in the charset.
    virtual void ApplyCharset(const QString& charset) = 0;
};

// Keeps the "Encoding" sub-menu of a window: one checkable entry per offered
// encoding in one exclusive group, checked by the page's charset each time
// the menu opens, and one entry more for a charset the list lacks.
class TOxEncodingCtlr : public QObject {
    Q_OBJECT

public:
    explicit TOxEncodingCtlr(QObject* owner = nullptr);
    ~TOxEncodingCtlr() override;

    // The offered encodings (the default four at creation); rebuilds the menu.
    void SetEncodings(const QList<TOxEncodingChoice>& encodings);
    const QList<TOxEncodingChoice>& Encodings() const { return FEncodings; }
    // The sub-menu that shows the entries; its own entries are replaced.
    void SetParentSubItem(QMenu* menu);
    QMenu* ParentSubItem() const;
    // The page the menu acts on; null for none.
    std::function<IOxEncodingPage*()> OnGetBrowser;
    // Runs a listed encoding; unset, the page applies it when complete.
    std::function<void(const QString& charset)> OnApplyEncoding;

    // What opening the menu does.
    void RefreshMenu();
    QAction* ExtraButton() const { return FExtraButton; }
    QList<QAction*> EncodingActions() const { return FActions; }
    // Applies the charset to the page when it is completely loaded.
    void ApplyCharset(const QString& charset);

private:
    void Rebuild();
    void ShowState(const QString& charset, bool complete);
    void RemoveExtraButton();

    QList<TOxEncodingChoice> FEncodings;
    QPointer<QMenu> FMenu;
    QActionGroup* FGroup;
    QList<QAction*> FActions;
    QPointer<QAction> FExtraButton;
    // Counts openings: an answer about an older opening is dropped.
    int FGeneration = 0;
};
