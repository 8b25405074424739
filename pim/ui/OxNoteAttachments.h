#pragma once

#include "OxCvInclude.h"
#include "OxUAttachmentTransfer.h"
#include "OxUNoteAttachments.h"
#include "OxUObserverChangeCtlr.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class TOxListDragOut;
class TOxNoteAttachmentStrip;

// Keeps a strip in step with the repository: embedded document items added
// to or deleted from the watched note, by whatever window or import.
class TOxListAttachmentsObserver : public TOxObsChangeCtlrObserver {
public:
    ~TOxListAttachmentsObserver() override;
    void SetListView(TOxNoteAttachmentStrip* strip);
    void SetNoteItem(const TOxRQId& itemId) { FNoteItemId = itemId; }
    TOxRQId NoteItem() const { return FNoteItemId; }

    void ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change) override;
    void BeginUpdate(const QString& topic) override;
    void EndUpdate(const QString& topic) override;
    void HandleChange(const TOxChangeItem& change);

private:
    QPointer<TOxNoteAttachmentStrip> FStrip;
    TOxRQId FNoteItemId;
};

// The strip of a note's attachments above its text ("pnlAttachments" with
// the list "ListAttachments"): entries flow in rows, at most three shown.
class TOxNoteAttachmentStrip : public QFrame, public IOxAttachmentList {
    Q_OBJECT

public:
    explicit TOxNoteAttachmentStrip(QWidget* parent = nullptr);
    ~TOxNoteAttachmentStrip() override;

    QListWidget* ListAttachments() const { return FList; }
    TOxAttDataXfer& AttDataXfer() { return FXfer; }
    TOxListAttachmentsObserver& Observer() { return FObserver; }

    // Fills the list from the note (empty for none) and watches it.
    void LoadAttachmentsList(const std::shared_ptr<IOxCvItem>& note);
    void Clear();
    void AddAttachmentListItem(const TOxNoteAttachment& attachment);
    // Removes every entry of the relationship; true when one was.
    bool RemoveRelship(const TOxRQId& relshipId);
    int IndexOfRelship(const TOxRQId& relshipId) const;
    QList<TOxRQId> RelshipIds() const;
    QList<TOxRQId> SelectedRelshipIds() const;
    void UpdateAttachmentsPanel();
    int Rows() const { return FRows; }

    QList<TOxAttachmentEntry> AttachmentEntries() const override;
    void ShowCutEntries(const QList<TOxRQId>& relshipIds) override;

    // A double click on an entry.
    std::function<void()> OnOpen;
    // The list's context menu before it shows.
    std::function<void(QMenu* menu)> OnContextMenu;
    // True while this strip's own drag runs (the editor refuses that drop).
    bool Dragging() const;
    // Starts the drag of the selected entries (the list's own start calls it).
    void StartDrag();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* FLabel;
    QListWidget* FList;
    TOxAttDataXfer FXfer;
    TOxListAttachmentsObserver FObserver;
    int FRows = 0;
    bool FSizing = false;
    TOxListDragOut* FDragOut;
};
