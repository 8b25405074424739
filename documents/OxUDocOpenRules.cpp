/*
 * Decides where a file item opens from facts gathered beforehand, touching neither files nor
 * windows. OxNewTabDecision gives the value that TOxOpenFacts carries as NewTab, and OxOpenPlace
 * turns those facts into one place. The string helpers take apart and build file names. The native
 * opener is a process-wide pointer with a built-in fallback.
 */
#include "OxUDocOpenRules.h"

#include <QUrl>

namespace {

// Nothing on this desktop speaks to a mail client's item store.
class TUnavailableNativeApp : public IOxNativeAppOpener {
public:
    bool Display(int, const QString&, QString&) override { return false; }
};

IOxNativeAppOpener* gOpener = nullptr;

} // namespace

int OxNewTabDecision(const TOxNewTabFacts& facts)
{
    // An explicit modifier wins over the item's own flag and over the setting.
    switch (facts.Modifier) {
    case olmNewTab:
        return OxNewTabAsked;
    case olmExistingTab:
        return OxNewTabReuse;
    default:
        break;
    }
    if (facts.ItemOpenInNewTab)
        return OxNewTabBySettings;
    if (!facts.MasterOpenInNewTab)
        return OxNewTabReuse;
    if (facts.ContentStored && facts.ContentIsBrowserType)
        return OxNewTabBySettings;
    if (facts.UrlIsUrlLike || facts.UrlExtnIsBrowserType)
        return OxNewTabBySettings;
    return OxNewTabReuse;
}

TOxOpenPlace OxOpenPlace(const TOxOpenFacts& facts)
{
    // Tested before the location, so such an item goes to its own program even when a floating
    // window was asked for.
    if (!facts.NativeAppItemId.isEmpty() && facts.ContentSize == 0)
        return opNativeApp;
    switch (facts.Location) {
    case olocFloatingWin:
        return facts.Mode == omodReadWrite ? opFloatingEditor : opFloatingBrowser;
    case olocExternalApp:
        if (facts.ContentStored)
            return facts.WorkingFileExists ? opWatchWorkingFile : opExportAndWatch;
        if (facts.Url.isEmpty())
            return opNothing;
        if (facts.UrlIsExistingFile)
            return opWatchLinkedFile;
        return facts.UrlIsUrlLike ? opSystemBrowser : opNothing;
    default:
        break;
    }
    if (facts.ContentStored) {
        // Only OxNewTabAsked forces other content into a page: stored content of no browser type
        // is shown with NewTab 1 but exported and watched with NewTab 2.
        if (facts.ContentIsBrowserType || facts.NewTab == OxNewTabAsked) {
            if (facts.Mode == omodReadWrite)
                return opHtmlEditor;
            return facts.WorkingFileExists ? opShowWorkingFile : opShowContentCopy;
        }
        return facts.WorkingFileExists ? opWatchWorkingFile : opExportAndWatch;
    }
    if (facts.UrlIsUrlLike || facts.NewTab == OxNewTabAsked
        || facts.Url.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0 || facts.UrlExtnIsBrowserType)
        return opShowUrl;
    return opWatchLinkedFile;
}

QString OxUrlExtension(const QString& url)
{
    QString path = url;
    // A query or fragment is no part of the file's name.
    if (const QUrl parsed(url); parsed.isValid() && !parsed.scheme().isEmpty() && parsed.scheme().size() > 1)
        path = parsed.path();
    const qsizetype slash = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString OxShownContentFileName(const QString& entityId, const QString& extension)
{
    return extension.isEmpty() ? entityId : entityId + QLatin1Char('.') + extension;
}

IOxNativeAppOpener& OxNativeAppOpener()
{
    static TUnavailableNativeApp unavailable;
    return gOpener ? *gOpener : unavailable;
}

// The pointer is not owned: the opener must live until another one or null is set.
void OxSetNativeAppOpener(IOxNativeAppOpener* opener)
{
    gOpener = opener;
}
