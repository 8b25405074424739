#pragma once

#include "OxCvInclude.h"
#include "OxUndoRedo.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class TOxAllRepositoriesContext;
#include "OxUCvCAttributesValues.h"

// The state of an item that an edit in a docked form overwrote: all its
// attribute values, or its keywords as TAB-indented lines.
class TOxDockedUndoData : public TOxUndoData {
public:
    enum TKind { ukAttributes, ukKeywords };

    explicit TOxDockedUndoData(TKind kind)
        : Kind(kind)
    {
    }
    ~TOxDockedUndoData() override;

    TKind Kind;
    TOxRQId ItemRQId;
    // The docked form the entry belongs to.
    QObject* Form = nullptr;
    std::unique_ptr<TOxCvItemCAttribAllSetsValues> Attributes;
    QStringList KeywordLines;
};

// Makes the edits in the docked attribute and keyword forms undoable: before
// an edit it pushes an entry holding the item's state onto the undo
// controller; undoing or redoing an entry swaps that state with the item's.
// The entry's state is replaced only once the swap has been committed, and a
// swap that fails leaves the entry on the stack it was taken from, so that
// nothing is lost and the step can be tried again.
class TOxDockedUndo : public QObject, public IOxUndoTarget {
    Q_OBJECT
public:
    // Works in the context (the main context) on the undo controller of the
    // application services.
    explicit TOxDockedUndo(TOxAllRepositoriesContext* context, QObject* parent = nullptr);
    ~TOxDockedUndo() override;

    // Push an "Attributes change" or "Keywords change" entry; a failed
    // snapshot raises and pushes nothing.
    void BeforeAttributesChange(QObject* form, const TOxRQId& itemRQId);
    void BeforeKeywordsChange(QObject* form, const TOxRQId& itemRQId);

    void Undo(TOxBasicUndoAction* action) override;
    void Redo(TOxBasicUndoAction* action) override;

    // Swaps the entry's state with the item's and commits; raises on failure
    // with the entry's state unchanged and the pending updates discarded.
    void UndoDockedFormChange(TOxBasicUndoAction* action);

    // Shows a failed swap; unset, failures are only dropped.
    std::function<void(const QString& message)> OnError;

private:
    void Swap(TOxBasicUndoAction* action, bool undo);
    void SwapAttributes(TOxDockedUndoData& data);
    void SwapKeywords(TOxDockedUndoData& data);

    TOxAllRepositoriesContext* FContext;
    // Set while a failed entry is carried back to the stack it came from.
    bool FReturning = false;
};
