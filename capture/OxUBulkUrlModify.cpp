/*
 * Moves stored addresses from one leading part to another, for file items and highlighted
 * documents together. Search asks the target for both kinds and merges them into FRows, sorted by
 * address, with the new address already worked out in each row. The caller then ticks rows through
 * SelectAll or Rows, and Modify writes the ticked ones back through the target. Rows start
 * unticked, so a Modify straight after Search changes no address.
 */
#include "OxUBulkUrlModify.h"

#include <algorithm>

namespace {

QString LowerAscii(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return out;
}

} // namespace

QString OxNormaliseUrlPrefix(const QString& prefix)
{
    const qsizetype scheme = prefix.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return prefix;
    const qsizetype slash = prefix.indexOf(u'/', scheme + 3);
    if (slash < 0)
        return LowerAscii(prefix);
    return LowerAscii(prefix.left(slash)) + prefix.mid(slash);
}

TOxBulkUrlModify::TOxBulkUrlModify(IOxBulkUrlTarget& target)
    : FTarget(target)
{
}

QString TOxBulkUrlModify::ModifiedUrl(const QString& url) const
{
    return FReplacement + url.mid(FPattern.size());
}

bool TOxBulkUrlModify::Search(const QString& pattern, const QString& replacement)
{
    FPattern = OxNormaliseUrlPrefix(pattern.trimmed());
    FReplacement = OxNormaliseUrlPrefix(replacement.trimmed());
    FRows.clear();
    QList<IOxBulkUrlTarget::TFoundItem> items;
    QList<IOxBulkUrlTarget::TFoundDocument> documents;
    if (!FTarget.FindItems(FPattern, items) || !FTarget.FindHighlightedDocuments(FPattern, documents)) {
        FRows.clear();
        return false;
    }
    for (const auto& item : std::as_const(items)) {
        TRow row;
        row.ItemId = item.ItemId;
        row.Title = item.Title.isEmpty() ? item.Url : item.Title;
        row.Url = item.Url;
        row.ModifiedUrl = ModifiedUrl(item.Url);
        FRows.append(row);
    }
    const auto byUrl = [](const TRow& a, const TRow& b) { return a.Url.compare(b.Url, Qt::CaseInsensitive) < 0; };
    // The binary search below needs this order and the same comparison. The sort is stable, so
    // items with equal addresses stay in the order found.
    std::stable_sort(FRows.begin(), FRows.end(), byUrl);
    for (const auto& document : std::as_const(documents)) {
        TRow probe;
        probe.Url = document.Url;
        auto at = std::lower_bound(FRows.begin(), FRows.end(), probe, byUrl);
        // A document joins the first row that has its address, case ignored; otherwise it gets a
        // row of its own at the place that keeps FRows sorted for the next document.
        if (at == FRows.end() || at->Url.compare(document.Url, Qt::CaseInsensitive) != 0) {
            probe.Title = document.Title;
            probe.ModifiedUrl = ModifiedUrl(document.Url);
            at = FRows.insert(at, probe);
        }
        at->DocumentId = document.DocumentId;
    }
    return true;
}

void TOxBulkUrlModify::SelectAll(bool selected)
{
    for (TRow& row : FRows)
        row.Selected = selected;
}

bool TOxBulkUrlModify::CanFinish() const
{
    return FRows.isEmpty() || std::any_of(FRows.cbegin(), FRows.cend(), [](const TRow& r) { return r.Selected; });
}

TOxBulkUrlModify::TResult TOxBulkUrlModify::Modify()
{
    if (FRows.isEmpty())
        return brNothing;
    bool ignoreErrors = false;
    bool aborted = false;
    // Points into FRows, which must not change until the last loop has used these pointers.
    QList<const TRow*> documents;
    const QString question = QStringLiteral(
        "\nDo you want to continue, skipping this item, continue ignoring all errors, or cancel the operation?");
    // Only sets flags: the row loop tests aborted itself, and once ignoreErrors is set later
    // errors pass without a question.
    const auto refuse = [&](const QString& message) {
        if (ignoreErrors)
            return;
        switch (FTarget.AskAboutError(message + question)) {
        case IOxBulkUrlTarget::ecSkipAll:
            ignoreErrors = true;
            break;
        case IOxBulkUrlTarget::ecCancel:
            aborted = true;
            break;
        default:
            break;
        }
    };
    try {
        for (const TRow& row : std::as_const(FRows)) {
            if (!row.Selected)
                continue;
            if (!row.ItemId.isEmpty()) {
                if (!FTarget.ItemExists(row.ItemId))
                    refuse(QStringLiteral("Error fetching item with Url \"%1\"").arg(row.Url));
                else if (!FTarget.CanWrite(row.ItemId))
                    refuse(QStringLiteral("You do not have the required access permission for %1").arg(row.Title));
                else
                    FTarget.SetItemUrl(row.ItemId, row.ModifiedUrl);
            }
            if (aborted)
                break;
            if (row.DocumentId != 0)
                documents << &row;
            if (FTarget.Cancelled()) {
                aborted = true;
                break;
            }
        }
        if (aborted) {
            FTarget.DiscardUpdates();
            return brAborted;
        }
        FTarget.CommitUpdates();
    } catch (...) {
        // Drops the pending item changes before the exception goes on, so a later commit cannot
        // pick them up.
        FTarget.DiscardUpdates();
        throw;
    }
    for (const TRow* row : std::as_const(documents))
        FTarget.SetDocumentUrl(row->DocumentId, row->ModifiedUrl);
    return brCompleted;
}
