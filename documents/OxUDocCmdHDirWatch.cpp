/*
 * Turns what a folder monitor reports into a warning or into new child items. A missing folder
 * leads to a message whose check box tells the caller whether to go on alerting. Found paths
 * become children of one parent item, file by file and folder by folder, followed by one commit
 * for the whole batch. Both methods do nothing unless the application is in its running state.
 */
#include "OxLocalize.h"
#include "OxUAppServices.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUWorkingFiles.h"

#include <QFileInfo>

namespace {

bool AppRunning()
{
    return AppServices() && AppServices()->GetAppState() == apsRunning;
}

} // namespace

void TOxDocCmdH::FolderMissing(const QString& folderPath, bool& stopAlerting)
{
    // This early return leaves stopAlerting as the caller set it; after the message it is
    // overwritten with the state of the check box.
    if (!AppRunning())
        return;
    const QString text
        = OxWorkFormat(GetLocalizedText(145,
                           QStringLiteral("The background task of monitoring certain folders for new files has "
                                          "detected that the folder \"%s\" no longer exists.\r\nYou should either "
                                          "delete the monitor for this folder, or select an alternate folder.")),
            { folderPath });
    bool checked = false;
    OxMessageDlgWithCheckBox(text, mtWarning, mbOK,
        GetLocalizedText(146, QStringLiteral("Do not alert me to any more of these for the remainder of this session")),
        checked);
    stopAlerting = checked;
}

void TOxDocCmdH::FolderFilesFound(const TOxRQId& parentRQId, const QStringList& paths)
{
    if (!AppRunning())
        return;
    const std::shared_ptr<IOxCvItem> parent = FindItem(parentRQId);
    if (!parent || !CheckItemAccessRight(parent, OxAccessCreate))
        return;
    TOxInfoSvcs* svcs = OpenReposInfoSvcs(parentRQId.ReposId);
    // The commit is inside the try as well, so a failure there or at any path discards the pending
    // updates before the exception goes on to the caller.
    try {
        for (const QString& path : paths) {
            // The file's name is only a caption: the file is referred to,
            // never read (a shortcut's address line aside).
            const QFileInfo info(path);
            const QString caption = MakeChildCaptionUnique(*parent, info.fileName(), OxNaturesHolding, nullptr);
            std::shared_ptr<IOxCvItem> item;
            std::shared_ptr<IOxCvRelationship> relationship;
            // A path that is neither file nor folder, such as one deleted since it was reported,
            // is skipped.
            if (!info.isFile()) {
                if (info.isDir())
                    CreateChildItem(OxItemTypeFolder, parent, caption, item, relationship);
                continue;
            }
            NewWebDocumentItem(parent, caption, item, relationship, path);
            if (path.endsWith(QLatin1String(".url"), Qt::CaseInsensitive))
                if (auto* file = dynamic_cast<IOxCvFileItem*>(item.get()))
                    file->SetUrl(ReadUrlShortcut(path));
        }
        CommitReposUpdates(svcs, MainCmdContext());
    } catch (...) {
        DiscardReposUpdates(svcs, MainCmdContext());
        throw;
    }
}
