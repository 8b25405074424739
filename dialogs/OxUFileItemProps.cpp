/*
 * Carries the properties of one file item between the repository and an editing dialog. Initialize
 * follows RelshipRQId to the item, copies its settings into the public fields and remembers the
 * address, password and rating it found. Validate checks the password against these, and Update
 * the address and the rating, to tell what was changed. Initialize, CalculateAggregates and Update
 * look the item up afresh instead of keeping a pointer, and raise when the relationship, the item
 * or its file interface is missing. Validate belongs before Update, since it trims the address
 * that Update compares and writes.
 */
#include "OxUFileItemProps.h"

#include "OxLocalize.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUGetOpts.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsTexts.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"
#include "OxUWorkingFiles.h"

#include <QRegularExpression>

namespace {

constexpr int CmdErrDialogSetup = 300;
constexpr int CmdErrNotAFile = 302;

std::shared_ptr<IOxCvRelationship> RelshipOrRaise(const TOxRQId& id)
{
    auto relationship = FindRelship(id);
    if (!relationship)
        RaiseRelshipNotFound(id);
    return relationship;
}

// The result points into the item and owns nothing, so the caller must hold the shared pointer for
// as long as it uses the file interface.
IOxCvFileItem* FileItemOf(const std::shared_ptr<IOxCvItem>& item, const QString& error)
{
    auto* file = dynamic_cast<IOxCvFileItem*>(item.get());
    if (!file)
        throw EOxCmdHException(error, CmdErrNotAFile);
    return file;
}

QString Unknown()
{
    return GetLocalizedText(357, QStringLiteral("Unknown"));
}

// The locale's long time without a zone name.
QString LongTime(const QTime& time, const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Takes the zone letters along with leading blanks and brackets, so "HH:mm:ss (t)" becomes
    // "HH:mm:ss". A QTime has no zone to show.
    format.remove(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?")));
    return locale.toString(time, format.trimmed());
}

} // namespace

QString TOxFileItemProps::FormatFileSize(qint64 size, const QLocale& locale)
{
    if (size < 0)
        return Unknown();
    return locale.toString(size) + QStringLiteral(" Bytes");
}

QString TOxFileItemProps::FormatFileDate(TOxDateTime utc, bool dateOnly, const QLocale& locale)
{
    // Tested before the conversion, because the local offset could turn a zero date into a
    // positive one.
    if (utc.Value() <= 0)
        return Unknown();
    const TOxDateTime local = UtcToLocal(utc);
    QString text = FormatDateTime(QStringLiteral("dddddd"), local, locale);
    if (!dateOnly)
        text += QStringLiteral(", ") + LongTime(local.Time(), locale);
    return text;
}

void TOxFileItemProps::Initialize()
{
    if (RelshipRQId.EntityId.isEmpty())
        throw EOxCmdHException(QStringLiteral("FormModifyTopic.Initialize: No file item assigned"), CmdErrDialogSetup);
    auto relationship = RelshipOrRaise(RelshipRQId);
    auto item = FindItem(relationship->GetToItemRQId());
    if (!item)
        RaiseItemNotFound(relationship->GetToItemRQId());
    IOxCvFileItem* file = FileItemOf(item, QStringLiteral("Item is not a File."));

    Title = OxWorkFormat(GetLocalizedText(343, QStringLiteral("Properties of File: %s")), { relationship->GetCaption() });
    DoNotIndex = item->GetDoNotIndexContent();
    Author = file->GetAuthor();
    AuthorEmail = file->GetAuthorEmail();

    FileSizeText = FormatFileSize(file->GetFileSize(), Locale);
    FStoredUrl = file->GetUrl();
    // Needs FStoredUrl to be set already; an address that IsUrlLike accepts gets a creation date
    // without a time.
    CreatedText = FormatFileDate(file->GetFileCreatedDate(), IsUrlLike(FStoredUrl), Locale);
    ModifiedText = FormatFileDate(file->GetFileLastModified(), false, Locale);
    AccessedText = FormatFileDate(file->GetFileLastAccessed(), false, Locale);

    // Stored content wins over a mail reference, and a mail reference counts only while the
    // content size is 0. An item with a native id and a content size of 10 therefore falls through
    // to the editable address.
    if (file->GetIsContentStored()) {
        UrlMode = fumContentStored;
        Url = GetLocalizedText(371, QStringLiteral("Content is stored in the database"));
        SecondUrlLabel = GetLocalizedText(356, QStringLiteral("Source URL:"));
        SecondUrl = file->GetSourceUrl();
    } else if (!file->GetNativeAppItemId().isEmpty() && file->GetContentSize() == 0) {
        UrlMode = fumMailReference;
        Url = OxWorkFormat(GetLocalizedText(372, QStringLiteral("Reference to item in %s")),
            { GetMailClientName(file->GetNativeAppId()) });
        SecondUrlLabel = GetLocalizedText(355, QStringLiteral("Resolved URL:"));
        SecondUrl.clear();
    } else {
        UrlMode = fumUrl;
        Url = FStoredUrl;
        SecondUrlLabel = GetLocalizedText(355, QStringLiteral("Resolved URL:"));
        SecondUrl = file->GetResolvedUrl();
    }

    // The clamped value is also the reference for changes, so a stored 7 shows as 5, and Update
    // leaves the 7 alone unless another rating is picked.
    SelfRating = qBound(0, int(file->GetSelfRating()), 5);
    FStoredRating = SelfRating;
    ViewDurationText = FormatDurationHMS(file->GetCumViewDurn(), Locale);

    PopupsEnabled = file->GetPopupsEnabled();
    PopupsApplyToLinks = file->GetPopupsApplyLinks();
    FlashAnimEnabled = file->GetFlashAnimEnabled();
    OpenInNewTab = file->GetOpenInNewTab();
    AuthRequired = file->GetAuthRequired();
    FStoredPassword = AuthRequired ? file->GetAuthPassword() : QString();
    UserName = AuthRequired ? file->GetAuthUserName() : QString();
    Password = FStoredPassword;
    SupportOffline = file->GetSupportOffline();
    // Starts on only for items not yet kept offline. Update returns it combined with
    // SupportOffline, so switching offline support on asks for a synchronisation by default, while
    // an item already offline needs this option set.
    SynchronizeOnExit = !SupportOffline;
    if (SupportOffline) {
        LinksDepth = qBound(0, int(file->GetOfflineLinksDepth()), MaxLinksDepth);
        FollowExternal = file->GetFollowExternal();
        OnlyHtml = file->GetOnlyHTML();
        DownloadImages = file->GetDownloadImages();
        DownloadObjects = file->GetDownloadObjects();
        DownloadSoundVideo = file->GetDownloadExtras();
        DownloadScripts = file->GetDownloadScripts();
    } else {
        // The item's own offline options are not read in this case; these are the starting values
        // should the user switch offline support on.
        LinksDepth = 0;
        FollowExternal = false;
        OnlyHtml = true;
        DownloadImages = true;
        DownloadObjects = true;
        DownloadSoundVideo = false;
        DownloadScripts = true;
    }
    HasChildren = item->GetHasChildren();
    PropagateBrowsing = PropagateAuthentication = PropagateOffline = false;
}

void TOxFileItemProps::CalculateAggregates(int& rating, QString& viewDuration)
{
    auto relationship = RelshipOrRaise(RelshipRQId);
    auto item = FindItem(relationship->GetToItemRQId());
    if (!item)
        RaiseItemNotFound(relationship->GetToItemRQId());
    IOxCvFileItem* file = FileItemOf(item, QStringLiteral("Item is not a File."));
    // Reads the aggregate getters, where Initialize reads the item's own rating and time. No field
    // is changed, so edits in progress survive the call.
    rating = qBound(0, int(file->GetRating()), 5);
    viewDuration = FormatDurationHMS(file->GetTotalViewDurn(), Locale);
}

bool TOxFileItemProps::Validate()
{
    Url = Url.trimmed();
    if (Propagating()
        && OxMessageDlg(GetLocalizedText(369,
                            QStringLiteral("You have chosen to propagate certain properties to child items.\r\n"
                                           "Do you wish to continue?")),
               mtWarning, mbYes | mbNo)
            != mrYes)
        return false;
    // Without a ConfirmPassword callback a changed password fails validation. An unchanged one
    // passes without a question, as does any password while AuthRequired is off.
    if (AuthRequired && Password != FStoredPassword)
        return ConfirmPassword && ConfirmPassword(Password);
    return true;
}

bool TOxFileItemProps::Update()
{
    auto relationship = RelshipOrRaise(RelshipRQId);
    auto item = FindItem(relationship->GetToItemRQId());
    if (!item)
        RaiseItemNotFound(relationship->GetToItemRQId());
    IOxCvFileItem* file = FileItemOf(item, QStringLiteral("Item is not a document."));

    if (SelfRating != FStoredRating)
        file->SetSelfRating(quint16(SelfRating));
    // An unchanged address is skipped, which spares the discovery. The content state is asked of
    // the item again, so content stored since Initialize also blocks the write.
    if (!file->GetIsContentStored() && UrlMode == fumUrl && Url != FStoredUrl) {
        file->SetUrl(Url);
        file->SetResolvedUrl(Url);
        file->DiscoverFileInfo(true, false);
    }
    // Written after DiscoverFileInfo, so the edited values have the last word over anything the
    // discovery sets.
    item->SetDoNotIndexContent(DoNotIndex);
    file->SetAuthor(Author.left(MaxAuthorLength));
    file->SetAuthorEmail(AuthorEmail.left(MaxEmailLength));
    file->SetPopupsEnabled(PopupsEnabled);
    file->SetPopupsApplyLinks(PopupsApplyToLinks);
    file->SetFlashAnimEnabled(FlashAnimEnabled);
    file->SetOpenInNewTab(OpenInNewTab);
    file->SetSupportOffline(SupportOffline);
    file->SetAuthRequired(AuthRequired);
    // With AuthRequired off, both credentials are overwritten with empty text, so none stay behind
    // on the item.
    if (AuthRequired) {
        file->SetAuthUserName(UserName);
        file->SetAuthPassword(Password);
    } else {
        file->SetAuthUserName(QString());
        file->SetAuthPassword(QString());
    }
    // Without offline support the item's stored options are left as they are.
    if (SupportOffline) {
        file->SetOfflineLinksDepth(qBound(0, LinksDepth, MaxLinksDepth));
        file->SetFollowExternal(FollowExternal);
        file->SetOnlyHTML(OnlyHtml);
        file->SetDownloadImages(DownloadImages);
        file->SetDownloadObjects(DownloadObjects);
        file->SetDownloadExtras(DownloadSoundVideo);
        file->SetDownloadScripts(DownloadScripts);
    }
    // Follows the setters, so the item already holds its new settings when they are applied to the
    // children.
    if (Propagating())
        file->ApplySettingsToChildFileItems(PropagateBrowsing, PropagateAuthentication, PropagateOffline);
    // The references move on to what was written, so a second Update without edits sets no rating
    // and starts no discovery.
    FStoredUrl = UrlMode == fumUrl ? Url : FStoredUrl;
    FStoredPassword = AuthRequired ? Password : QString();
    FStoredRating = SelfRating;
    return SynchronizeOnExit && SupportOffline;
}
