#pragma once

#include "OxCvInclude.h"
#include "OxUAppServices.h"
#include "OxUCvServices.h"
#include "OxUNavTreeList.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TOxAllRepositoriesContext;

// The program's global data module: one instance, owned by the main window,
// reached process-wide through DM1(). It holds what the panes and command
// handlers share; code outside the shell reaches the main window through it.
class TDM1 {
public:
    // The product's web site; redirect addresses start here.
    static const QString DefaultProductWebAddress;

    // Raises when an instance exists. Uses the application services for the
    // application state, creating them when the shell has not yet.
    TDM1();
    ~TDM1();
    TDM1(const TDM1&) = delete;
    TDM1& operator=(const TDM1&) = delete;

    TOxAppState GetAppState() const;
    void SetAppState(TOxAppState state);
    bool IsExiting() const;

    QString ProductWebAddress = DefaultProductWebAddress;
    QString ProductName = QStringLiteral("Corvelle");
    QString ProductVersion;
    QString ProfileName;
    QString UserFirstName;
    QString UserLastName;
    QString UserEMail;

    // First name empty: the last name; last name empty: the first name; both:
    // "Last, First" or "First Last".
    QString GetUserFullName(bool lastNameFirst) const;
    // The product's redirect page for a target, every query value
    // percent-encoded.
    QString BuildRedirectUrl(const QString& target) const;

    TOxNavTreeList& NavTreeList() { return FNavTreeList; }
    // The UI thread's repositories context.
    TOxAllRepositoriesContext* MainContext() const { return FMainContext.get(); }
    TOxNavTreeSource& NavTreeSource() { return FNavTreeSource; }
    // The main context's session on the default repository; 0 when it is not open.
    qint32 GetDefaultReposContext();

    // Command handlers join on Initialize and leave on Finalize; kept sorted
    // by address, not owned.
    void AddCmdHandler(QObject* handler);
    void RemoveCmdHandler(QObject* handler);
    const QList<QObject*>& CmdHandlers() const { return FCmdHandlers; }

    // The terms of the last search: sorted, without case, no duplicates.
    void SetSearchTerms(const QStringList& terms);
    const QStringList& SearchTerms() const { return FSearchTerms; }
    bool OpeningFromSearchResults = false;

    // References to the main window's controls by their names; a control that
    // is destroyed leaves its reference null.
    void SetControl(const QString& name, QObject* control);
    QObject* GetControl(const QString& name) const;

    // The program's clipboard formats, registered at creation, in order.
    quint16 ClipboardFormat(int index) const { return FClipboardFormats.at(index); }
    int ClipboardFormatCount() const { return int(FClipboardFormats.size()); }

    // Copies of system images in the item-type and page-tab lists: the copy
    // hook answers the new index, or -1 when the system list has no image.
    std::function<int(int systemIndex)> OnCopyItemTypeImage;
    std::function<int(int systemIndex)> OnCopyPageTabImage;
    int GetItemTypeImageForSystemImage(int systemIndex);
    int GetPageTabImageForSystemImage(int systemIndex);

    // Requests to the main window.
    std::function<bool(QObject* sender, QObject* object, bool value, bool readOnly)> OnSplitPanelVisCtrl;
    std::function<bool(QObject* sender, QObject* object, bool value, bool readOnly)> OnShowHoists;
    std::function<bool(QObject* sender, QObject* object, bool value, bool readOnly)> OnShowAssnList;
    std::function<void(
        const QString& url, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)>
        OnNavigateReq;
    std::function<void()> OnUpdateToolbar;
    std::function<void()> OnInvalidatePaneHighlightsReq;
    std::function<void(const TOxRQId& relshipId)> OnShowMetaData;

    // Raise EOxCmdHException "OnSplitPanelVisCtrl event not connected." (120)
    // while the main window has not connected its handler.
    bool IsSplitViewVisible();
    void SetSplitViewVisible(bool visible);
    bool RequestNavigate(
        const QString& url, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode);
    void RequestToolbarUpdate();
    void RequestInvalidatePaneHighlights();
    void ShowMetaDataForRelship(const TOxRQId& relshipId);

private:
    int CopyImage(TOxIntegerMap& map, const std::function<int(int)>& copy, int systemIndex);

    std::unique_ptr<TOxAppServices> FOwnAppServices;
    std::unique_ptr<TOxAllRepositoriesContext> FMainContext;
    TOxNavTreeSource FNavTreeSource;
    TOxNavTreeList FNavTreeList;
    TOxIntegerMap FItemTypeImageMap;
    TOxIntegerMap FPageTabImageMap;
    QList<QObject*> FCmdHandlers;
    QStringList FSearchTerms;
    QHash<QString, QPointer<QObject>> FControls;
    QList<quint16> FClipboardFormats;
};

// The one instance, null before it was made and after it was freed.
TDM1* DM1();
