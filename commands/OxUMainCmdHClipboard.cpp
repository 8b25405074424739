/*
 * Carries out cut, copy and paste special, choosing by target among edit boxes, the main handler's
 * own forms, navigation trees and the handler of another form. Cut or copied tree nodes go to the
 * clipboard as one data object with item references, a mask of item types and a preferred drop
 * effect. PasteSpecial lists the formats on offer, lets the user choose one and creates items from
 * that one. CutRelshipIds links the two halves: a cut fills it and a moving paste hands it on.
 * Undo and redo of a paste special choose their way by the PasteKind in the undo data.
 */
#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxUClipFormats.h"
#include "OxUCmdHooks.h"
#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUDataObject.h"
#include "OxUMCComProcsClipboard.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUMainCmdHDrops.h"
#include "OxUMainCmdHPaste.h"
#include "OxUNoteFromText.h"
#include "OxUWorkingFiles.h"

#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

constexpr quint32 CutDropEffect = DROPEFFECT_MOVE;
// A copy also allows links: 1 | 4 = 5, and the link bit makes PasteSpecialEntries add its entry
// for links. A cut writes 2 alone and gets no such entry.
constexpr quint32 CopyDropEffect = DROPEFFECT_COPY | DROPEFFECT_LINK;

// Without views or a tree the list is empty, so callers treat that case like a tree with nothing
// selected.
QList<TOxNavNode*> SelectedNodesOf(IOxCmdHViews* views, TOxNavTreeRec* rec)
{
    return views && rec ? views->SelectedNavNodes(rec->TreeView) : QList<TOxNavNode*>();
}

// The drop effect the clipboard asks for; copy when it names none.
quint32 PreferredDropEffect(const QMimeData* data, bool* given = nullptr)
{
    quint32 effect = DROPEFFECT_COPY;
    const bool read = GetPreferredDropEffect(data, effect) == S_OK;
    // A failed read may have written to effect, so the default is set again.
    if (!read)
        effect = DROPEFFECT_COPY;
    if (given)
        *given = read;
    return effect;
}

// Shows the result as an unsigned number of eight hex digits: DV_E_FORMATETC reads 0x80040064.
// Since this function does not return, callers can go on after it as if the read had succeeded.
[[noreturn]] void RaisePasteSpecialReadError(HRESULT result)
{
    throw EOxCmdHException(QStringLiteral("PasteSpecial: the clipboard data cannot be read (0x%1)")
                               .arg(quint32(result), 8, 16, QLatin1Char('0')),
        OxCmdErrClipboard);
}

// Another data object seen through one of its formats only (with the
// descriptor names that title an address).
class TOxOneFormatData : public QMimeData {
public:
    TOxOneFormatData(const QMimeData* data, quint16 format)
        : FData(data)
    {
        // For an address format the wide file descriptor is let through as well; for the other
        // formats the second id is 0. Only types that the source really has are listed.
        for (const quint16 id : { format,
                 format == GetClipboardFormatId(CFSTR_INETURLW) || format == GetClipboardFormatId(CFSTR_INETURL)
                     ? GetClipboardFormatId(CFSTR_FILEDESCRIPTORW)
                     : quint16(0) })
            if (const QString type = ClipboardFormatToMimeType(id); !type.isEmpty() && data->hasFormat(type))
                FTypes << type;
    }
    QStringList formats() const override { return FTypes; }
    bool hasFormat(const QString& type) const override { return FTypes.contains(type); }

protected:
    // formats() and hasFormat() only announce what is there; this is where hidden data is held
    // back. A request for another type gets an invalid value even if the caller never asked
    // hasFormat().
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        return FTypes.contains(type) ? QVariant(FData->data(type)) : QVariant();
    }

private:
    // Borrowed, not owned: the source must live longer than this object. PasteSpecial keeps the
    // object on the stack for a single call.
    const QMimeData* FData;
    QStringList FTypes;
};

} // namespace

// ---- Cut and copy ----

bool TOxMainCmdH::CanCutCopyNodes(QObject* target)
{
    const QList<TOxNavNode*> selected = SelectedNodesOf(FViews.get(), NavTreeRecOfView(target));
    if (selected.isEmpty())
        return false;
    // One system item or discussion posting refuses the whole selection, so a cut or copy is not
    // offered for the remaining part.
    for (const TOxNavNode* node : selected)
        if (IsSystemItemId(node->ItemId.EntityId) || node->ItemType == OxItemTypeDiscPosting)
            return false;
    return true;
}

void TOxMainCmdH::ClearCutNodes()
{
    // The ids go first, so they are cleared even when there is no data module through which to
    // reach the trees.
    CutRelshipIds.clear();
    TDM1* dm = DM1();
    if (!dm)
        return;
    for (int i = 0; i < dm->NavTreeList().Count(); ++i) {
        TOxNavTreeModel* model = dm->NavTreeList().GetItem(i)->TreeModel.get();
        if (!model)
            continue;
        // The marked nodes are collected first and changed after the walk, so that SetNodeCut does
        // not touch the model while ForEachNode is still going through it.
        QList<TOxNavNode*> cut;
        model->ForEachNode([&cut](TOxNavNode* node) {
            if (node->Cut)
                cut << node;
        });
        for (TOxNavNode* node : cut)
            model->SetNodeCut(node, false);
    }
}

void TOxMainCmdH::CutCopyNodes(QObject* target, bool cut)
{
    TOxNavTreeRec* rec = NavTreeRecOfView(target);
    const QList<TOxNavNode*> selected = SelectedNodesOf(FViews.get(), rec);
    // A new cut replaces the marks and ids of the one before; a copy leaves them as they are.
    if (cut)
        ClearCutNodes();
    QList<TOxRQId> relships;
    QList<TOxRQId> items;
    quint32 typeMask = 0;
    for (TOxNavNode* node : selected) {
        auto item = FindItem(node->ItemId);
        if (!item)
            throw EOxCmdHException(
                QStringLiteral("Item not found. Id=\"%1\"").arg(node->ItemId.EntityId), OxCmdErrItemNotFound);
        relships << node->RelshipId;
        items << node->ItemId;
        if (cut) {
            CutRelshipIds << node->RelshipId;
            if (rec->TreeModel)
                rec->TreeModel->SetNodeCut(node, true);
        }
        const quint8 type = item->GetItemType();
        // One bit for each item type: types 1 and 3 give 2 | 8 = 10. The mask has 32 bits and a
        // shift by 32 or more is undefined, so higher types are left out.
        if (type < 32)
            typeMask |= 1u << type;
    }
    // Built only after every selected item was found. A missing item throws in the loop above, and
    // the clipboard keeps its earlier content.
    auto data = std::make_unique<TOxDataObject>();
    SetDataObjectItemRefs(data.get(), relships, GetClipboardFormatId(CFSTR_CVITEMS), items, { CF_TEXT });
    SetDataObjectItemTypes(data.get(), typeMask);
    SetDataObjectBuffer(data.get(), GetClipboardFormatId(CFSTR_PREFERREDDROPEFFECT),
        OxDwordBytes(cut ? CutDropEffect : CopyDropEffect));
    // release() gives the object away; it must not be used or freed here afterwards.
    PutDataObjectOnClipboard(data.release());
}

namespace {

// Edit boxes first, then the main handler's own forms, then the trees, else
// the handler of the target's form.
bool CanClipboardCommand(TOxMainCmdH& main, QObject* target, TOxMainCmdH::TEditBoxCommand command, const char* name,
    const std::function<bool(TOxBaseCmdH&)>& forwarded)
{
    // The receivers are asked in the order in which Cut and Copy try them, so the enabled state
    // belongs to the one that will run. The first that knows the target decides, even when its
    // answer is that the command is disabled.
    bool enabled = false;
    if (main.CanEditBoxCommand(target, command, enabled))
        return enabled;
    // The false only asks whether the form can do it; Cut and Copy pass true to run the command.
    if (main.OnOwnFormCommand && main.OnOwnFormCommand(target, QLatin1String(name), false, enabled))
        return enabled;
    if (main.Views() && DM1() && DM1()->NavTreeList().IndexOfTreeView(target) >= 0)
        return main.CanCutCopyNodes(target);
    TOxBaseCmdH* handler = main.ForwardF1(target);
    try {
        return handler && forwarded(*handler);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool TOxMainCmdH::CanCut(QObject* target)
{
    return CanClipboardCommand(*this, target, ebCut, "Cut", [target](TOxBaseCmdH& h) { return h.CanCut(target); });
}

void TOxMainCmdH::Cut(QObject* target)
{
    // The callback needs this variable, but its value is not used here: the return value tells
    // whether the form took the command.
    bool enabled = false;
    if (RunEditBoxCommand(target, ebCut)
        || (OnOwnFormCommand && OnOwnFormCommand(target, QStringLiteral("Cut"), true, enabled)))
        return;
    if (NavTreeRecOfView(target)) {
        CutCopyNodes(target, true);
        return;
    }
    if (TOxBaseCmdH* handler = ForwardF1(target))
        handler->Cut(target);
}

bool TOxMainCmdH::CanCopy(QObject* target)
{
    return CanClipboardCommand(*this, target, ebCopy, "Copy", [target](TOxBaseCmdH& h) { return h.CanCopy(target); });
}

void TOxMainCmdH::Copy(QObject* target)
{
    bool enabled = false;
    if (RunEditBoxCommand(target, ebCopy)
        || (OnOwnFormCommand && OnOwnFormCommand(target, QStringLiteral("Copy"), true, enabled)))
        return;
    if (NavTreeRecOfView(target)) {
        CutCopyNodes(target, false);
        return;
    }
    if (TOxBaseCmdH* handler = ForwardF1(target))
        handler->Copy(target);
}

// ---- Paste special ----

QList<TOxMainCmdH::TPasteSpecialInfo> TOxMainCmdH::PasteSpecialEntries(const QMimeData* data)
{
    const quint16 cvItems = GetClipboardFormatId(CFSTR_CVITEMS);
    const quint16 descriptor = GetClipboardFormatId(CFSTR_FILEDESCRIPTOR);
    const quint16 descriptorW = GetClipboardFormatId(CFSTR_FILEDESCRIPTORW);
    // These formats are shown by their plain names. The order in the dialog follows the data
    // object's own list, not this one.
    const QList<quint16> listed = { cvItems, GetClipboardFormatId(CFSTR_HTML), GetClipboardFormatId(CFSTR_INETURLW),
        GetClipboardFormatId(CFSTR_INETURL), CF_BITMAP, CF_HDROP, GetClipboardFormatId(CFSTR_RFC822),
        GetClipboardFormatId(CFSTR_RTF), CF_UNICODETEXT, CF_TEXT };
    // A clipboard without a preferred effect counts as a copy without links, so the entry for
    // links appears only if the source allows linking.
    const bool links = (PreferredDropEffect(data) & DROPEFFECT_LINK) != 0;
    const QList<quint16> offered = OxMimeDataFormats(data);
    // Other programs give an address as a URI list or as text alone: it is
    // offered as the address it is, ahead of the list or the text.
    const quint16 urlW = GetClipboardFormatId(CFSTR_INETURLW);
    // Data that has an address format of its own needs no help: address stays empty and the
    // special handling in the loop is off.
    const bool ownUrl = offered.contains(urlW) || offered.contains(GetClipboardFormatId(CFSTR_INETURL));
    const QString address = ownUrl ? QString() : OxForeignWebAddress(data);
    const bool addressList = !address.isEmpty() && data->hasUrls() && !data->urls().first().isLocalFile();
    QList<TPasteSpecialInfo> entries;
    for (const quint16 format : offered) {
        const QString name = ClipboardFormatToName(format);
        if (name.isEmpty())
            continue;
        // The search keeps the address to one entry. With a web address offered as CF_UNICODETEXT
        // and then CF_TEXT, the first adds the address ahead of itself and the second finds it
        // there; both texts are still listed after it.
        if (!address.isEmpty() && (format == CF_HDROP || format == CF_UNICODETEXT || format == CF_TEXT)
            && std::none_of(entries.cbegin(), entries.cend(),
                [urlW](const TPasteSpecialInfo& entry) { return entry.Format == urlW; }))
            entries.append({ urlW, false, ClipboardFormatToName(urlW) });
        // A list of web addresses holds no files.
        if (format == CF_HDROP && addressList)
            continue;
        if (format == descriptor || format == descriptorW)
            entries.append({ format, false, GetLocalizedText(113, QStringLiteral("Files")) + QLatin1Char(' ') + name });
        else if (listed.contains(format))
            entries.append({ format, false, name });
        // This entry has the same format as the one before it; the Links flag alone tells
        // PasteSpecial which of the two was chosen.
        if (format == cvItems && links)
            entries.append(
                { format, true, GetLocalizedText(117, QStringLiteral("Links to Cv Items (multiparenting)")) });
    }
    return entries;
}

bool TOxMainCmdH::CanPasteSpecial(QObject* target)
{
    if (TOxNavTreeRec* rec = NavTreeRecOfView(target)) {
        // Several selected nodes give no single destination, so the command is refused. No
        // selection is fine, because PasteSpecial then takes the tree's root item.
        if (SelectedNodesOf(FViews.get(), rec).size() > 1 || !CmdUiHooks().GetClipboardData)
            return false;
        const QMimeData* data = CmdUiHooks().GetClipboardData();
        return data && OxChoosePasteFormat(OxMimeDataFormats(data)) != 0;
    }
    TOxBaseCmdH* handler = ForwardF1(target);
    try {
        return handler && handler->CanPasteSpecial(target);
    } catch (const std::exception&) {
        return false;
    }
}

TOxCmdHUndoData* TOxMainCmdH::PasteSpecial(QObject* target)
{
    TOxNavTreeRec* rec = NavTreeRecOfView(target);
    if (!rec) {
        TOxBaseCmdH* handler = ForwardF1(target);
        if (!handler)
            return nullptr;
        TOxCmdHUndoData* undoData = handler->PasteSpecial(target);
        // Recorded here so that undo goes back to the handler that made the data; otherwise
        // RunUndoable would enter the main handler.
        if (undoData && !undoData->OwnerCmdH)
            undoData->OwnerCmdH = handler;
        return undoData;
    }
    const QList<TOxNavNode*> selected = SelectedNodesOf(FViews.get(), rec);
    if (selected.size() > 1 || !CmdUiHooks().GetClipboardData)
        return nullptr;
    const QMimeData* data = CmdUiHooks().GetClipboardData();
    if (!data)
        return nullptr;
    TOxNavNode* node = selected.isEmpty() ? nullptr : selected.first();
    TOxRQId destinationId = node ? node->ItemId : rec->RootItemId;
    auto destination = FindItem(destinationId);
    if (!destination)
        throw EOxCmdHException(
            QStringLiteral("Item not found. Id=\"%1\"").arg(destinationId.EntityId), OxCmdErrItemNotFound);
    // A refusal is shown to the user and ends with null, which RunUndoable takes as nothing done,
    // so no undo entry is made.
    if (!ItemAccess(destination, 4)) {
        ShowAccessDenied(node ? node->Caption : QString());
        return nullptr;
    }
    const quint8 mode = IsCopyEffect(PreferredDropEffect(data)) ? OxPasteKindCopy : OxPasteKindMove;
    QList<TPasteSpecialInfo> entries;
    {
        // The inner block ends the life of this object before the dialog opens.
        TOxWorkBusyCursor busy;
        entries = PasteSpecialEntries(data);
    }
    if (entries.isEmpty() || !OnShowPasteSpecialDialog)
        return nullptr;
    QStringList names;
    for (const TPasteSpecialInfo& entry : entries)
        names << entry.Name;
    int chosen = -1;
    // The range test also covers a dialog that was confirmed without a choice, where chosen is
    // still -1.
    if (!OnShowPasteSpecialDialog(names, chosen) || chosen < 0 || chosen >= entries.size())
        return nullptr;
    // The dialog ran an event loop: the clipboard may have changed meanwhile.
    data = CmdUiHooks().GetClipboardData();
    if (!data)
        return nullptr;
    const TPasteSpecialInfo& entry = entries.at(chosen);
    std::unique_ptr<TOxCmdHUndoData> undoData;
    TOxFormatEtc format;
    format.Format = entry.Format;
    if (entry.Format == GetClipboardFormatId(CFSTR_CVITEMS)) {
        QByteArray bytes;
        // The chosen format may be gone if the clipboard changed during the dialog. A failed read
        // is reported as an error instead of passing for an empty paste.
        if (const HRESULT result = GetDataObjectData(data, format, true, bytes); result != S_OK)
            RaisePasteSpecialReadError(result);
        const QList<TOxRQId> relships = OxParseCvItemsText(bytes);
        quint32 typeMask = 0;
        TOxFormatEtc types;
        types.Format = GetClipboardFormatId(CFSTR_CVITEMTYPES);
        QByteArray typeBytes;
        // The item types are optional: when they cannot be read the mask stays 0 and the paste
        // goes on.
        if (GetDataObjectData(data, types, false, typeBytes) == S_OK)
            OxDwordFromBytes(typeBytes, typeMask);
        // The entry for links changes a copy into a link; a move stays a move whichever entry was
        // chosen.
        const quint8 pasteMode = entry.Links && mode == OxPasteKindCopy ? OxPasteKindLink : mode;
        undoData.reset(PasteSpecialCvItems(rec->TreeView, node, pasteMode, typeMask, relships));
    } else if (entry.Format == CF_UNICODETEXT || entry.Format == CF_TEXT) {
        // Kept as the text it is: a note made through an 8-bit code page
        // would lose every character the page has not.
        QString text;
        if (entry.Format == CF_UNICODETEXT) {
            if (const HRESULT result = GetDataObjectWideText(data, format, true, text); result != S_OK)
                RaisePasteSpecialReadError(result);
        } else {
            QByteArray bytes;
            if (const HRESULT result = GetDataObjectData(data, format, true, bytes); result != S_OK)
                RaisePasteSpecialReadError(result);
            text = OxAnsiTextFromBytes(bytes);
        }
        // A missing notes handler and one without this interface both give null here, and the drop
        // creators make the note instead.
        auto* notes = dynamic_cast<IOxNoteFromText*>(CmdHandler(chkNotes));
        if (!text.isEmpty()) {
            const TOxRQId made = notes ? notes->NewNoteFromUnicodeText(destination->GetRQId(), text)
                                       : DropCreators().NewNoteFromText(RootIfRepositoryItem(destination), text);
            if (!(made == NullRQId)) {
                // Describes the new note by hand: the destination in RQId and the note in RQIds.
                // The PasteKind is what UndoPasteSpecialCmd and RedoPasteSpecialCmd test, so it
                // must be set.
                undoData = std::make_unique<TOxCmdHUndoData>();
                undoData->RQId = destination->GetRQId();
                undoData->RQIds = std::make_unique<TOxRQIdList>();
                undoData->RQIds->Add(made);
                undoData->PasteKind = OxPasteKindFromOutside;
            }
        }
    } else {
        // Pages, addresses, pictures, files, messages and rich text: the drop
        // routine, shown only the chosen format.
        const quint16 descriptor = GetClipboardFormatId(CFSTR_FILEDESCRIPTOR);
        const quint16 descriptorW = GetClipboardFormatId(CFSTR_FILEDESCRIPTORW);
        if (entry.Format == descriptor || entry.Format == descriptorW) {
            QByteArray block;
            QStringList names;
            if (const HRESULT result = GetDataObjectData(data, format, false, block); result != S_OK)
                RaisePasteSpecialReadError(result);
            // The whole data object is passed on, not a view of one format: the descriptor holds
            // the names of the files, while their contents come in a format of their own.
            if (OxParseFileGroupDescriptor(block, entry.Format == descriptorW, names) && !names.isEmpty())
                undoData.reset(
                    CreateItemsFromFileContents(rec->TreeView, node, data, entry.Format == descriptorW, block, names));
        } else if ((entry.Format == GetClipboardFormatId(CFSTR_INETURLW)
                       || entry.Format == GetClipboardFormatId(CFSTR_INETURL))
            && !DataObjectHasFormat(data, entry.Format)) {
            // Another program's address: the drop routine shown it alone.
            const QString address = OxForeignWebAddress(data);
            // PasteSpecialEntries listed this address although the data has no such format, so it
            // is worked out again from the current clipboard, which may no longer hold one.
            if (address.isEmpty())
                RaisePasteSpecialReadError(DV_E_FORMATETC);
            QMimeData only;
            only.setUrls({ QUrl(address) });
            undoData.reset(DoDropPasteData(rec->TreeView, node, OxPasteKindCopy, nullptr, nullptr, &only));
        } else {
            // Data other than item references is taken in as a copy, whatever effect the clipboard
            // names; mode counts only for the references.
            TOxOneFormatData only(data, entry.Format);
            undoData.reset(DoDropPasteData(rec->TreeView, node, OxPasteKindCopy, nullptr, nullptr, &only));
        }
    }
    // Null undo data means that nothing was pasted. Updates still pending are then thrown away, so
    // that they are not saved along with a later command.
    if (undoData)
        CommitMainUpdates();
    else
        DiscardMainUpdates();
    return undoData.release();
}

void TOxMainCmdH::UndoPasteSpecialCmd(TOxCmdHUndoData& undoData)
{
    if (undoData.PasteKind != OxPasteKindFromOutside) {
        UndoPasteCmd(undoData);
        return;
    }
    // A note made from text goes to "Deleted Items".
    TOxWorkBusyCursor busy;
    // Taking back a creation is a deletion, so the redo step of the delete command does it.
    // RedoPasteSpecialCmd uses the undo step of the same command to bring the note back.
    RedoDelete(undoData);
    CommitMainUpdates();
}

void TOxMainCmdH::RedoPasteSpecialCmd(TOxCmdHUndoData& undoData)
{
    if (undoData.PasteKind != OxPasteKindFromOutside) {
        RedoPasteCmd(undoData);
        return;
    }
    TOxWorkBusyCursor busy;
    UndoDelete(undoData);
    CommitMainUpdates();
}

TOxCmdHUndoData* TOxMainCmdH::PasteSpecialCvItems(
    QObject* view, TOxNavNode* node, quint8 mode, quint32 typeMask, const QList<TOxRQId>& relshipIds)
{
    TOxRQIdList sources;
    for (const TOxRQId& id : relshipIds)
        sources.Add(id);
    // Only a move gets the list of cut relationships; a copy or a link passes null and leaves an
    // earlier cut out of it.
    std::unique_ptr<TOxCmdHUndoData> undoData(PasteToNavNode(
        view, node, mode, typeMask, mode == OxPasteKindMove ? &CutRelshipIds : nullptr, nullptr, sources));
    if (!undoData)
        return nullptr;
    // Receiving repositories first, as a plain paste commits.
    CommitPasteUpdates({ undoData->RQId.ReposId });
    // Follows the commit of the receiving repository; PasteSpecial commits the main updates after
    // this method has returned its undo data.
    InheritAccessForPastedItems();
    return undoData.release();
}
