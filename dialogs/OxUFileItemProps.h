#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"

#include <QLocale>
#include <QString>

#include <functional>

// How the address of a file item is shown.
enum TOxFileUrlMode : quint8 {
    fumUrl, // the address, editable; the second box is the resolved one
    fumContentStored, // held in the database; the second box is the source
    fumMailReference // an item of the mail program
};

// The settings of one file item as its property pages edit them: filled by
// Initialize, checked by Validate and written by Update as pending updates of
// the main context (the caller commits or discards).
class TOxFileItemProps {
public:
    static constexpr int MaxUrlLength = 512;
    static constexpr int MaxAuthorLength = 100;
    static constexpr int MaxEmailLength = 250;
    static constexpr int MaxLinksDepth = 3;

    TOxRQId RelshipRQId;
    // Texts are formatted in it.
    QLocale Locale;

    // Shown only.
    QString Title;
    TOxFileUrlMode UrlMode = fumUrl;
    QString SecondUrlLabel;
    QString SecondUrl;
    QString FileSizeText;
    QString CreatedText;
    QString ModifiedText;
    QString AccessedText;
    QString ViewDurationText;
    bool HasChildren = false;

    // Edited.
    QString Url;
    QString Author;
    QString AuthorEmail;
    bool DoNotIndex = false;
    int SelfRating = 0;
    bool PopupsEnabled = false;
    bool PopupsApplyToLinks = false;
    bool FlashAnimEnabled = false;
    bool OpenInNewTab = false;
    bool AuthRequired = false;
    QString UserName;
    QString Password;
    bool SupportOffline = false;
    bool SynchronizeOnExit = false;
    int LinksDepth = 0;
    bool FollowExternal = false;
    bool OnlyHtml = true;
    bool DownloadImages = true;
    bool DownloadObjects = true;
    bool DownloadSoundVideo = false;
    bool DownloadScripts = true;
    bool PropagateBrowsing = false;
    bool PropagateAuthentication = false;
    bool PropagateOffline = false;

    // Raises command error 300 without a relationship and 302 when the item
    // is not a file item.
    void Initialize();

    bool UrlEditable() const { return UrlMode == fumUrl; }
    bool CredentialsEnabled() const { return AuthRequired; }
    bool OfflineOptionsEnabled() const { return SupportOffline; }
    bool LinkOptionsEnabled() const { return SupportOffline && LinksDepth > 0; }
    bool Propagating() const { return PropagateBrowsing || PropagateAuthentication || PropagateOffline; }

    // The aggregated rating of the item and every document below it, and
    // their summed viewing time as text.
    void CalculateAggregates(int& rating, QString& viewDuration);

    // Trims the address; asks before propagating and has a changed password
    // confirmed (ConfirmPassword runs the confirmation with the new one).
    std::function<bool(const QString& password)> ConfirmPassword;
    bool Validate();

    // Writes the settings; a changed address refreshes the file facts from
    // it. True when a synchronisation is to run now.
    bool Update();

    // "Unknown", or the size with the locale's separators and " Bytes".
    static QString FormatFileSize(qint64 size, const QLocale& locale);
    // The long date, with the long time unless dateOnly; "Unknown" when not
    // positive. UTC in, local time shown.
    static QString FormatFileDate(TOxDateTime utc, bool dateOnly, const QLocale& locale);

private:
    QString FStoredUrl;
    QString FStoredPassword;
    int FStoredRating = 0;
};
