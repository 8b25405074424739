#pragma once

class QString;
class QTabWidget;
class QWidget;

// The main window's page areas ("pgCtlMain", "pgCtlAux"), for the handlers
// that show their panes in a tab of their own.

// The main window's auxiliary or main page area; null without a window.
QTabWidget* OxPageArea(bool aux);
// The page area holding the form, null when it sits in none.
QTabWidget* OxPageAreaOf(QWidget* form);
// Brings the tab holding the form to the front of the area.
void OxActivateTabOf(QTabWidget* area, QWidget* form);
// Docks the form into a new tab at the end of the area and brings it to the
// front; without an area the form shows as it is.
void OxDockIntoNewTab(QTabWidget* area, QWidget* form, const QString& caption);
// Makes the form the whole of a navigation bar page, hiding the page's hint.
void OxDockIntoNavPage(QWidget* page, QWidget* form);
