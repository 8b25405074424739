#pragma once

#include "OxAddressBar.h"
#include "OxFormBase.h"
#include "OxSearchHistory.h"
#include "OxZoom.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QPoint>
#include <QWidget>

#include <functional>

class QComboBox;
class QListWidget;
class QToolBar;
class TOxDropSource;

// Shows an exception the way the main window does; a message box when unset.
void OxReportException(const std::exception& error);
extern std::function<void(const std::exception& error)> OxAddressBarExceptionReport;

// The address holder of the main window (pnlUrlHolder): the site icon and the
// editable address box over TOxAddressBar.
class TOxAddressBarWidget : public QWidget {
    Q_OBJECT

public:
    explicit TOxAddressBarWidget(TOxAddressBar& bar, QWidget* parent = nullptr);

    QComboBox* AddressBox() const { return FBox; }
    QToolButton* SiteIcon() const { return FIcon; }
    TOxDropSource* DropSource() const { return FDropSource; }
    TOxAddressBar& Bar() { return FBar; }

    // A page reports its address.
    void ShowPageAddress(const QString& address, int iconImage, const QString& title, const TOxRQId& relshipId);
    // "Go" (miBwsrGo).
    void Go();

    // The site icon's picture for an image index.
    std::function<QIcon(int image)> IconForImage;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillList();
    void UpdateIcon();
    void StartDrag();

    TOxAddressBar& FBar;
    QToolButton* FIcon;
    QComboBox* FBox;
    TOxDropSource* FDropSource;
    QPoint FPressPos;
    bool FPressed = false;
    bool FFilling = false;
};

// A docked toolbar holding the address holder: the holder takes what the
// bar's other links leave of the window's width (height for a bar at a side);
// a floating bar gives it 150 pixels. Run when a bar's docking changes and
// when the window is resized.
void OxFitAddressHolder(QToolBar* bar, QWidget* holder);

// The simple-search and web-search boxes with their buttons.
class TOxSearchBoxWidget : public QWidget {
    Q_OBJECT

public:
    explicit TOxSearchBoxWidget(QWidget* parent = nullptr);

    QComboBox* SearchBox() const { return FBox; }
    QToolButton* SimpleSearchButton() const { return FSimple; }
    QToolButton* WebSearchButton() const { return FWeb; }
    TOxSearchBox& Core() { return FCore; }

    void SimpleSearch();
    void WebSearch();

    std::function<void(const QString& text)> OnSimpleSearch;
    std::function<void(const QString& text)> OnWebSearch;
    std::function<QString()> WebSearchProviderName;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Run(const std::function<void(const QString&)>& search);
    void ShowCore();

    TOxSearchBox FCore;
    QComboBox* FBox;
    QToolButton* FSimple;
    QToolButton* FWeb;
};

// The drop-down of Back or Forward (miHistory): the active page's titles.
class TOxHistoryMenu : public QMenu {
    Q_OBJECT

public:
    TOxHistoryMenu(bool forward, QWidget* parent = nullptr);
    std::function<IOxPageHistory*()> ActivePage;
    TOxHistoryDropDown& DropDown() { return FDropDown; }

private:
    bool FForward;
    TOxHistoryDropDown FDropDown;
};

// The favourites menu (mFavorites) over the user's bookmarks.
class TOxBookmarksMenu : public QMenu {
    Q_OBJECT

public:
    explicit TOxBookmarksMenu(TOxBookmarks& bookmarks, QWidget* parent = nullptr);
    void Rebuild();
    // "Add to Favorites...": asks for the title of the page shown.
    void AddCurrentPage(const QString& url, const QString& title);
    void Organize();

    std::function<void(const QString& url)> OnOpen;
    std::function<void()> OnChanged;
    // The page "Add to Favorites..." takes: address and title.
    std::function<std::pair<QString, QString>()> CurrentPage;

private:
    TOxBookmarks& FBookmarks;
};

// "Organize Favorites...": the bookmarks in menu order, to delete from.
class TFormOrganizeFavorites : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormOrganizeFavorites(TOxBookmarks& bookmarks, QWidget* parent = nullptr);
    QListWidget* List() const { return FList; }
    void DeleteSelected();

protected:
    void InitializeForm() override;

private:
    void Fill();

    TOxBookmarks& FBookmarks;
    QListWidget* FList;
};

// The status bar's "100%" button (btnOpticalZoom): opens its menu (pumZoom)
// below its lower left corner.
class TOxZoomButton : public QToolButton {
    Q_OBJECT

public:
    explicit TOxZoomButton(QWidget* parent = nullptr);
    void SetZoomMenu(QMenu* menu) { FMenu = menu; }
    void ShowPercent(int percent);

private:
    QMenu* FMenu = nullptr;
};

// The status bar's secure-protocol image (ImgSecureProtocol), hidden at first,
// driven by the document handler's status-icon requests.
class TOxSecureProtocolImage : public QLabel {
    Q_OBJECT

public:
    explicit TOxSecureProtocolImage(QWidget* parent = nullptr);
    // Answers whether the image shows (false for an icon it does not know).
    bool Control(int icon, TOxStatusIconCtl control, bool value);
};

// Ctrl and the wheel over the window zoom the active page when no control
// below took the wheel; the wheel never reaches further.
class TOxWheelZoomFilter : public QObject {
    Q_OBJECT

public:
    explicit TOxWheelZoomFilter(QWidget* window);
    std::function<void(TOxZoomStep step)> OnZoom;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
