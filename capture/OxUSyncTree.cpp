/*
 * Keeps the check states of a page tree consistent and runs the synchronisation from them. Nodes
 * are made by AddNode, for the roots or when Expand asks the loader for children; a click goes
 * through Toggle, which changes one node and then carries the change down and up. Collect later
 * reads the states, loading branches not opened yet, and turns selected pages into cache entries.
 * OxRunOfflineSync joins this to the cache manager: it checks the network, hooks the events,
 * stores the choices and then downloads. Entries hold plain pointers to nodes the tree owns, so
 * the tree must outlive them.
 */
#include "OxUSyncTree.h"

#include "OxHTMLUtilsErrors.h"
#include "OxLocalize.h"
#include "OxUToolsText.h"
#include "OxUWebCacheManager.h"

TOxSyncTree::TOxSyncTree(TLoader loader)
    : FLoader(std::move(loader))
{
}

quint8 OxSyncResourceKinds(const TOxSyncPageSettings& page)
{
    // The kinds are bits added to the fixed 8: a page with images and scripts but no ActiveX gives
    // 8 + 1 + 2 = 11.
    return quint8(8 | (page.Images ? 1 : 0) | (page.ActiveX ? 4 : 0) | (page.Scripts ? 2 : 0));
}

// A null parent makes a root. The answer is null, with nothing added, for an enabled item that is
// neither a page nor has children. The returned pointer is not the caller's to delete: the list it
// was appended to owns the node.
TOxSyncNode* TOxSyncTree::AddNode(const TOxSyncNodeSource& source, TOxSyncNode* parent)
{
    auto node = std::make_shared<TOxSyncNode>();
    node->Caption = source.Caption;
    node->ItemRQId = source.ItemRQId;
    node->Parent = parent;
    if (source.Disabled) {
        node->State = scsNone;
        // Together with the missing children mark this keeps Expand from calling the loader for a
        // disabled item.
        node->Loaded = true;
    } else {
        if (!source.IsPage && !source.HasChildren)
            return nullptr;
        node->HasChildrenMark = source.HasChildren;
        node->Syncable = source.IsPage && source.AvailableOffline;
        node->Page = source.Page;
        // A fully selected parent overrules the page's own exclusion, so a child loaded after the
        // click looks the same as one that was already there. Page.Excluded keeps its old value
        // until Collect compares it with the state.
        const bool parentAll = parent && (parent->State == scsPageAll || parent->State == scsFolderAll);
        if (node->Syncable) {
            if (parentAll)
                node->State = node->HasChildrenMark ? scsPageAll : scsPageOn;
            else
                node->State = source.Page.Excluded ? scsPageOff : (source.HasChildren ? scsPageAll : scsPageOn);
        } else {
            node->State = parentAll && node->HasChildrenMark ? scsFolderAll : scsFolderNone;
        }
    }
    (parent ? parent->Children : FRoots).append(node);
    return node.get();
}

void TOxSyncTree::Expand(TOxSyncNode* node)
{
    if (node->Loaded || !node->HasChildrenMark)
        return;
    // Guards against a second call, which would append the same children again.
    node->Loaded = true;
    for (const TOxSyncNodeSource& source : FLoader(node->ItemRQId))
        AddNode(source, node);
}

void TOxSyncTree::Toggle(TOxSyncNode* node)
{
    // A partly selected node counts as selected, so a click on it clears it; a second click then
    // selects the whole branch. A node without a check box leaves through the default case and
    // changes nothing around it.
    switch (node->State) {
    case scsPageOff:
        node->State = node->HasChildrenMark ? scsPageAll : scsPageOn;
        break;
    case scsPageOn:
    case scsPageAll:
    case scsPageSome:
        node->State = scsPageOff;
        break;
    case scsFolderNone:
        if (node->HasChildrenMark)
            node->State = scsFolderAll;
        break;
    case scsFolderAll:
    case scsFolderSome:
        node->State = scsFolderNone;
        break;
    default:
        return;
    }
    PushDown(node);
    PushUp(node);
}

void TOxSyncTree::PushDown(TOxSyncNode* node)
{
    // Only a full or an empty state says something about the children. A single page (scsPageOn),
    // a partly selected node or one without a check box ends the descent here.
    const int state = node->State;
    const bool all = state == scsPageAll || state == scsFolderAll;
    const bool none = state == scsPageOff || state == scsFolderNone;
    if (!all && !none)
        return;
    for (const auto& child : std::as_const(node->Children)) {
        const int was = child->State;
        if (all) {
            // A child that may have children takes the "all" state of its own kind, page or
            // folder, even when it is not loaded yet: AddNode reads that state when the children
            // arrive. A leaf page is just switched on.
            if (child->HasChildrenMark)
                child->State
                    = (was == scsPageOff || was == scsPageAll || was == scsPageSome) ? scsPageAll : scsFolderAll;
            else if (was == scsPageOff)
                child->State = scsPageOn;
        } else {
            // Page states are 0 to 3 and folder states 4 to 6, so the comparison keeps a page a
            // page and a folder a folder while clearing it.
            child->State = (was >= scsFolderNone || was == scsNone) ? scsFolderNone : scsPageOff;
        }
        // The child's new state drives the next level, so it has to be set before this call.
        PushDown(child.get());
    }
}

void TOxSyncTree::PushUp(TOxSyncNode* node)
{
    // Each round settles one parent from its child and then moves up, so a higher level works with
    // the state just computed below it. The node that was clicked is not changed here.
    for (TOxSyncNode* child = node; child->Parent; child = child->Parent) {
        TOxSyncNode* parent = child->Parent;
        const auto othersAre = [&](const std::function<bool(const TOxSyncNode&)>& test) {
            for (const auto& other : std::as_const(parent->Children)) {
                if (other.get() != child && !test(*other))
                    return false;
            }
            return true;
        };
        // Taken before the state changes below, to pick the partly selected state of the right
        // kind.
        const bool page = parent->State >= scsPageOff && parent->State <= scsPageSome;
        if (child->IsSelected()) {
            // The parent is first raised from "some" to "all" and then lowered again if another
            // child is not selected. With children on, off, off, switching on the second gives
            // all, then some; switching on the third leaves all. A parent that is off stays off.
            if (parent->State == scsPageSome)
                parent->State = scsPageAll;
            else if (parent->State == scsFolderSome)
                parent->State = scsFolderAll;
            if ((parent->State == scsPageAll || parent->State == scsFolderAll)
                && !othersAre([](const TOxSyncNode& n) { return n.IsSelected(); }))
                parent->State = page ? scsPageSome : scsFolderSome;
        } else if (child->IsPartly()) {
            // A partly selected child can only lower a full parent; one that is already partly
            // selected or off keeps its state.
            if (parent->State == scsPageAll)
                parent->State = scsPageSome;
            else if (parent->State == scsFolderAll)
                parent->State = scsFolderSome;
        } else if (child->IsUnselected()) {
            // When the last selected child goes, the parent is cleared as well, and for a page
            // that means the page itself is no longer selected. While another child is still
            // selected or partly so, the parent becomes "some". A parent already off is left
            // alone.
            const bool othersNone = othersAre([](const TOxSyncNode& n) { return n.IsUnselected(); });
            if (parent->State >= scsPageOn && parent->State <= scsPageSome)
                parent->State = othersNone ? scsPageOff : scsPageSome;
            else if (parent->State == scsFolderAll || parent->State == scsFolderSome)
                parent->State = othersNone ? scsFolderNone : scsFolderSome;
        }
    }
}

QList<TOxSyncNode*> TOxSyncTree::Collect(TOxWebCacheEntryList& entries)
{
    QList<TOxSyncNode*> changed;
    for (const auto& root : std::as_const(FRoots))
        CollectNode(root.get(), entries, changed);
    return changed;
}

void TOxSyncTree::CollectNode(TOxSyncNode* node, TOxWebCacheEntryList& entries, QList<TOxSyncNode*>& changed)
{
    try {
        if (node->Syncable) {
            // A page with only some sub-items selected is itself still selected and gets an entry.
            const bool selected = node->State == scsPageOn || node->State == scsPageAll || node->State == scsPageSome;
            // Equal values mean that flag and check box disagree, since an excluded page should be
            // unselected. Excluded = true with a ticked box becomes false, and the node is
            // reported so that the caller can save it.
            if (node->Page.Excluded == selected) {
                node->Page.Excluded = !selected;
                changed << node;
            }
            if (selected) {
                // The depth is clamped before the narrowing cast: 300 becomes 255, where the cast
                // alone would give 44.
                entries.AddEntry(node->Page.Url, quint8(std::clamp(node->Page.LinksDepth, 0, 255)), node,
                    OxSyncResourceKinds(node->Page));
            }
        }
        // Must come before the loop over the children, or branches the user never opened would be
        // missing from the run.
        if (node->HasChildrenMark)
            Expand(node);
    } catch (const std::exception&) {
        // A node that cannot be judged or expanded is left out with its sub-items.
        return;
    }
    for (const auto& child : std::as_const(node->Children))
        CollectNode(child.get(), entries, changed);
}

QString TOxSyncErrorRec::DisplayText() const
{
    if (!ErrorText.isEmpty())
        return ErrorText;
    if (ErrorCode != 0) {
        // A code without a known text falls through to the general message instead of showing an
        // empty line.
        const QString text = GetWinInetErrorText(int(ErrorCode));
        if (!text.isEmpty())
            return text;
    }
    return GetLocalizedText(1141, QStringLiteral("Unspecified error"));
}

QString TOxSyncSummary::ResultText() const
{
    switch (Result) {
    case srNotConnected:
        return GetLocalizedText(
            1131, QStringLiteral("Your computer must be connected to the network in order to perform this operation."));
    case srWorkingOffline:
        return GetLocalizedText(
                   1132, QStringLiteral("Item synchronization cannot be performed when offline working is selected."))
            + u'\n'
            + GetLocalizedText(1133, QStringLiteral("You can turn off offline working from the \"File\" menu."));
    case srCancelled:
        return GetLocalizedText(1130, QStringLiteral("Synchronization was cancelled by the user."));
    default:
        return GetLocalizedText(1129, QStringLiteral("Synchronization completed successfully."));
    }
}

QString TOxSyncSummary::SummaryText() const
{
    // A translation has to keep %1, %2 and %3, which are filled with pages, files and the
    // formatted size.
    return GetLocalizedText(
        1135, QStringLiteral("%1 web pages containing %2 files were written to the cache for a total of %3"))
        .arg(Pages)
        .arg(Files)
        .arg(FormatByteSize(Bytes));
}

TOxSyncSummary OxRunOfflineSync(TOxSyncTree& tree, TOxWebCacheManager& manager, IOxSyncEnvironment& environment)
{
    TOxSyncSummary summary;
    bool connected = false;
    try {
        // A network check that throws counts as not connected, so nothing is started on an unknown
        // state.
        connected = environment.IsNetworkConnected();
    } catch (const std::exception&) {
        connected = false;
    }
    if (!connected) {
        summary.Result = TOxSyncSummary::srNotConnected;
        return summary;
    }
    if (environment.IsWorkingOffline()) {
        summary.Result = TOxSyncSummary::srWorkingOffline;
        return summary;
    }
    manager.BeginSync();
    // The caller's handlers are kept so that the ones below can pass each event on and so that
    // they can be put back at the end.
    const auto initializing = manager.OnCacheInitializing;
    const auto progress = manager.OnCacheProgress;
    const auto already = manager.OnEntryAlreadyInCache;
    const auto urlError = manager.OnUrlError;
    manager.OnCacheInitializing = [&](TOxWebCacheManager* sender, TOxWebCacheEntry* entry, int index, int count) {
        ++summary.Pages;
        if (initializing)
            initializing(sender, entry, index, count);
    };
    manager.OnCacheProgress = [&](TOxWebCacheManager* sender, const QString& url, int index, int count) {
        ++summary.Files;
        if (progress)
            progress(sender, url, index, count);
    };
    manager.OnEntryAlreadyInCache = [&](TOxWebCacheManager* sender, const QString& url, int index, int count) {
        // Takes back one file from the count kept by the progress handler: ten progress events
        // with three files already in the cache leave 7 written.
        --summary.Files;
        if (already)
            already(sender, url, index, count);
    };
    manager.OnUrlError
        = [&](TOxWebCacheManager* sender, const QString& url, const QString& text, quint32 code, bool& cancel) {
              summary.Errors.append({ url, text, code });
              if (urlError)
                  urlError(sender, url, text, code, cancel);
          };
    // The handlers above refer to local variables of this function and must not stay in the
    // manager after it. The destructor puts the caller's back on a normal return and on an
    // exception; being declared after the saved copies, it runs while they still exist.
    struct TRestore {
        std::function<void()> Run;
        ~TRestore() { Run(); }
    } restore { [&] {
        manager.OnCacheInitializing = initializing;
        manager.OnCacheProgress = progress;
        manager.OnEntryAlreadyInCache = already;
        manager.OnUrlError = urlError;
    } };
    TOxWebCacheEntryList entries;
    // Only changed pages are written, and they are committed before the download, so the choices
    // are kept even when the run is cancelled.
    for (TOxSyncNode* node : tree.Collect(entries))
        environment.SetExcluded(node->ItemRQId, node->Page.Excluded);
    environment.CommitUpdates();
    // Cancelled is tested on both sides of the download: first to skip it, then to report a
    // cancellation that came during it, with the bytes stored so far still counted.
    if (!manager.Cancelled)
        summary.Bytes += manager.CacheEntries(entries);
    if (manager.Cancelled)
        summary.Result = TOxSyncSummary::srCancelled;
    return summary;
}
