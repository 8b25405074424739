#pragma once

#include "OxCvInclude.h"
#include "OxUExportWriter.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class IOxCvAlarmItem;
class IOxCvItem;
class TOxFtpClient;

// Result codes of a web-site export besides those of the bundlet export.
constexpr qint32 OxSiteResultFtpCopy = 14;
constexpr qint32 OxSiteResultMissing = 16;
constexpr qint32 OxSiteResultFolder = 17;
constexpr qint32 OxSiteResultFtpConnect = 18;
constexpr qint32 OxSiteResultFtpImages = 19;

struct TOxItemRQIdToHrefRec {
    TOxRQId ItemId;
    QString Href;
};

// The page or file each item got, so an item shown at several places of the
// navigation tree is written once.
class TOxItemRQIdToHrefMap {
public:
    QString GetHref(const TOxRQId& itemId) const;
    void SetHref(const TOxRQId& itemId, const QString& href);
    // Whether the id is present and where it is (or belongs).
    bool Find(const TOxRQId& itemId, int& index) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    std::vector<TOxItemRQIdToHrefRec> FItems;
};

// What the user interface lends the export: the picture of an item type as
// a BMP file, and a task's reminder.
struct TOxSiteHooks {
    std::function<QByteArray(qint32 imageIndex)> ImageBitmap;
    std::function<std::shared_ptr<IOxCvAlarmItem>(const TOxRQId& taskId)> TaskReminder;
};
TOxSiteHooks& OxSiteHooks();

// The folder of the support files the site is built on.
QString OxWebSiteSupportFolder();

// Writes the chosen part of the item tree as a static web site: into a
// folder, or staged in a folder and sent file by file to an FTP server.
class TOxWebSiteWriter {
public:
    // The destination folder, or the staging folder when Ftp is set.
    QString OutputFolder;
    // The six pages and the "images" folder the site uses.
    QString SupportFolder = OxWebSiteSupportFolder();
    std::vector<TOxExportSelNode> Selection;

    // FTP destination: a client not yet connected and where to put the site.
    TOxFtpClient* Ftp = nullptr;
    QString FtpHost;
    int FtpPort = 21;
    QString FtpUser;
    QString FtpPassword;
    QString FtpFolder;

    std::function<void(const QString& caption, qint32 length)> OnBeginSection;
    // One step; false when the user cancelled.
    std::function<bool(const QString& caption)> OnProgressStep;

    // Writes the site; answers the result code, also kept in ResultCode.
    qint32 ExportWebSite();

    qint32 ResultCode = 0;
    bool Cancelled = false;
    // The number of the last page or file written (the first is 1).
    qint32 FileCounter = 0;
    TOxItemRQIdToHrefMap Links;

private:
    bool Step(const QString& caption);
    bool PrepareFolder();
    bool PrepareFtp();
    bool CollectSupportFiles(QStringList& pages, QStringList& buttons);
    bool CopySupportFiles();
    bool UploadSupportFiles();
    void WriteSubtree(const TOxExportSelNode& node, QDomElement& container, const QString& prefix, int depth,
        int& counter);
    bool WriteNavNode(const TOxExportSelNode& node, QDomElement& container, const QString& id, int depth);
    QString WriteItemPage(const std::shared_ptr<IOxCvItem>& item, const QString& caption);
    QString WriteFileItem(const std::shared_ptr<IOxCvItem>& item);
    QString WriteNotePage(const std::shared_ptr<IOxCvItem>& item, const QString& caption);
    QString WriteTaskPage(const std::shared_ptr<IOxCvItem>& item, const QString& caption);
    QString WriteEmailPage(const std::shared_ptr<IOxCvItem>& item, const QString& caption);
    QString AttachmentLines(const std::shared_ptr<IOxCvItem>& item);
    QString WriteContent(const std::shared_ptr<IOxCvItem>& item);
    QString NextName(const QString& extension);
    void WriteFile(const QString& name, const QByteArray& bytes);
    void Publish(const QString& name);
    bool WriteImages();
    bool Ask(qint32 code, bool& askAll, const QString& question, const QString& caption);
    bool Error(qint32 code, const QString& text);

    QDomDocument FNavDoc;
    std::set<qint32> FImages;
    bool FNoAskNotFound = false;
    bool FNoAskAccess = false;
};
