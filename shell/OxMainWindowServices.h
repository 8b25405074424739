#pragma once

#include "OxCvInclude.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class TDM1;

// The main window's handlers do nothing while this answers true: no data
// module yet, or the program is exiting.
bool OxMainIsExiting();

// Heights of the left column below the top tree: the area PnlHoistAss holds
// the hoists area (PnlHoistsHolder) and the associated-items area
// (PnlAssnListHolder). The main window reads them from its panels, lets the
// rules change them and applies what changed.
struct TOxHoistAssHeights {
    int AllFoldersPage = 0;
    int HoistAss = 0;
    int HoistAssClient = 0;
    int Hoists = 0;
    int HoistsMin = 0;
    int AssnList = 0;
    int AssnListMin = 0;
};

// What the main window does for the data module and the panes, so that code
// outside the shell acts on the window without knowing it.
class TOxMainWindowServices {
public:
    static constexpr int AssnListShownHeight = 45;

    // Routes the data module's requests to this object.
    void Attach(TDM1& dm);
    void Detach(TDM1& dm);

    // The associated-items area is shown above 44 pixels, the hoists area above 9.
    static bool ShowHoists(TOxHoistAssHeights& heights, bool value, bool readOnly);
    static bool ShowAssnList(TOxHoistAssHeights& heights, bool value, bool readOnly);
    // The window's panels; unset, the requests answer hidden and change nothing.
    std::function<TOxHoistAssHeights()> OnGetHeights;
    std::function<void(const TOxHoistAssHeights& heights)> OnSetHeights;

    // Navigation: "cv://" addresses open the item, mail addresses go to the
    // desktop's mail program as one mailto: URL, anything else to the browser.
    void NavigateReq(const QString& url, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode);
    std::function<void(
        const QString& url, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)>
        OnOpenItemReferenceUrl;
    std::function<void(const QString& url, TOxOpenLocationModifier modifier, TOxOpenLocation location)> OnDocNavigate;

    // The whole text (without a leading "mailto:") is the address: every
    // character that could end it or start a header is percent-encoded.
    static QString MailToUrl(const QString& address);

    // New trees and drop targets behave like the top tree and its drop target:
    // the listed properties are copied. Their events reach the main handler
    // through OxWireNavTreeView (commands/ui), which wires every tree view.
    QPointer<QObject> TopNavTree;
    QPointer<QObject> TopTreeDropTarget;
    QStringList NavTreeProperties;
    QStringList DropTargetProperties;
    void NavTreeHook(QObject* tree);
    void NavTreeUnHook(QObject*) { }
    void DropTextTargetHook(QObject* target);
    static void CopyProperties(const QObject* from, QObject* to, const QStringList& names);

    // A dialog centred on a control (integer halving), else on the desktop.
    static QPoint CenterOn(const QRect& anchor, const QSize& dialog);

    // The association grid layout file of the database folder, empty when
    // there is none.
    static QString AssnGridLayoutFile(const QString& dbFolder);
};
